// When a read off the main thread gives up: at its deadline, or when the
// thread that started it says so. A decoder cannot be told to stop, but it
// gives up when its file fails to read, and Poppler asks while it renders.
#pragma once

#include <QDeadlineTimer>
#include <QFile>

#include <atomic>
#include <chrono>

class ReadStop
{
public:
    ReadStop() = default; // never
    explicit ReadStop(std::chrono::milliseconds limit)
        : m_deadline(limit)
    { }

    // From any thread.
    void cancel() { m_cancelled = true; }
    bool stopped() const { return m_cancelled || m_deadline.hasExpired(); }

private:
    std::atomic_bool m_cancelled = false;
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
};

// A file whose reads fail once its stop says so.
class StoppableFile : public QFile
{
public:
    explicit StoppableFile(const ReadStop &stop)
        : m_stop(stop)
    { }

    const ReadStop &stop() const { return m_stop; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    const ReadStop &m_stop;
};
