/*
 * Each read is a shared job: a pool thread works through it, while this object's thread holds the
 * current job, runs the timer and emits the result. The worker hands its result back as a queued
 * call, so m_current needs no lock while read() is called on that thread too. Completion, timeout
 * and replacement all go through finish(), which leaves no job current.
 */
#include "document/dropped_file_reader.h"

#include "document/read_stop.h"

#include <QTimer>

#include <utility>

struct DroppedFileReader::Job {
    Job(const QByteArray &file, std::chrono::milliseconds limit)
        : path(file)
        , stop(limit)
    { }

    const QByteArray path;
    ReadStop stop;
};

namespace {

DroppedFileRead problem(const QString &why)
{
    DroppedFileRead read;
    read.problem = why;
    return read;
}

} // namespace

DroppedFileReader::DroppedFileReader(std::chrono::milliseconds timeLimit, QObject *parent)
    : QObject(parent)
    , m_timeLimit(timeLimit)
    , m_timer(new QTimer(this))
{
    // A read that was given up may still be finishing the step it was in.
    m_pool.setMaxThreadCount(2);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_current)
            giveUp(tooLong());
    });
}

DroppedFileReader::~DroppedFileReader()
{
    if (m_current)
        m_current->stop.cancel();
    // The worker posts its result through this object, so it has to end before the object goes.
    m_pool.waitForDone();
}

void DroppedFileReader::read(const QByteArray &path)
{
    if (m_current)
        giveUp(tr("%1 was dropped before it was read").arg(QFile::decodeName(path)));
    auto job = std::make_shared<Job>(path, m_timeLimit);
    m_current = job;
    m_timer->start(m_timeLimit);
    m_pool.start([this, job] {
        DroppedFileRead read = readDroppedFile(job->path, job->stop);
        QMetaObject::invokeMethod(
            this,
            [this, job, read = std::move(read)] {
                if (job != m_current)
                    return; // given up already, and said so
                // Past its deadline the reading failed, or may have been cut short.
                finish(job->stop.stopped() ? problem(tooLong()) : read);
            },
            Qt::QueuedConnection);
    });
}

QString DroppedFileReader::tooLong() const
{
    // A limit of 2500 ms reads as 2.5 seconds.
    return tr("reading it took longer than %1 seconds").arg(double(m_timeLimit.count()) / 1000.0);
}

void DroppedFileReader::giveUp(const QString &why)
{
    m_current->stop.cancel();
    finish(problem(why));
}

void DroppedFileReader::finish(const DroppedFileRead &read)
{
    // Cleared before the signal, so that a slot calling read() does not give up the job that has
    // just ended; the local pointer keeps the path alive while the slots run.
    const std::shared_ptr<Job> job = std::exchange(m_current, nullptr);
    m_timer->stop();
    emit finished(job->path, read);
}
