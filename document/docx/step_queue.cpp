/*
 * Passes batches between threads through a bounded queue: push() waits while eight are queued,
 * pop() while none are. Both sides share one condition variable, so each change wakes all waiters.
 */
#include "document/docx/step_queue.h"

namespace docx {

bool StepQueue::push(std::vector<Step> &&batch)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_cancelled || m_batches.size() < kMaxBatches; });
    if (m_cancelled)
        return false;
    m_batches.push_back(std::move(batch));
    m_changed.notify_all();
    return true;
}

bool StepQueue::pop(std::vector<Step> &batch)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_finished || !m_batches.empty(); });
    // Batches still queued at finish() are handed out first; only then does pop() return false.
    if (m_batches.empty())
        return false;
    batch = std::move(m_batches.front());
    m_batches.pop_front();
    m_changed.notify_all();
    return true;
}

void StepQueue::finish()
{
    const std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}

void StepQueue::cancel()
{
    const std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_batches.clear();
    m_changed.notify_all();
}

} // namespace docx
