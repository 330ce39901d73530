// Reads files dropped on the document off the main thread, so that a huge
// PDF or a slow disk holds up neither the windows nor a take. One file at a
// time: a newer one takes the place of the one still being read. A read
// that takes longer than its time limit is given up.
#pragma once

#include "document/dropped_files.h"

#include <QByteArray>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <memory>

class QTimer;

class DroppedFileReader : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTimeLimit{10'000};

    explicit DroppedFileReader(std::chrono::milliseconds timeLimit = kTimeLimit, QObject *parent = nullptr);
    // Waits for the thread, which stops at once.
    ~DroppedFileReader() override;

    // Every call ends in one `finished`, in the order of the calls; a file
    // still being read ends at once, as given up.
    void read(const QByteArray &path);
    bool isReading() const { return m_current != nullptr; }

signals:
    void finished(const QByteArray &path, const DroppedFileRead &read);

private:
    struct Job;
    QString tooLong() const;
    // The current read ends, as given up or with what it read.
    void giveUp(const QString &why);
    void finish(const DroppedFileRead &read);

    std::chrono::milliseconds m_timeLimit;
    QThreadPool m_pool;
    QTimer *m_timer;
    std::shared_ptr<Job> m_current;
};
