// Batches of steps from the parsing thread to the writing one. It is
// bounded, so that a parser running ahead does not hold the whole document
// twice.
#pragma once

#include "document/docx/content_steps.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace docx {

class StepQueue
{
public:
    // False once the writer has stopped taking steps.
    bool push(std::vector<Step> &&batch);

    // False once the parser has finished and every batch has been taken.
    bool pop(std::vector<Step> &batch);

    // The parser has no more to give.
    void finish();

    // The writer takes no more: a waiting parser is let go.
    void cancel();

private:
    static constexpr size_t kMaxBatches = 8;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<Step>> m_batches;
    bool m_finished = false;
    bool m_cancelled = false;
};

} // namespace docx
