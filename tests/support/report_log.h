// A recording delegate that keeps every report a recording makes, with the
// thread it came on and when, for the capture tests.
#pragma once

#include "capture/movie_file_output.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>

class QThread;

class ReportLog : public QObject, public RecordingDelegate
{
    Q_OBJECT

public:
    struct Report {
        QString kind; // "didStart", "willFinish", "didFinish"
        QString path;
        QString error;
        bool complete = false; // didFinish: successfullyFinished
        QThread *thread = nullptr;
        qint64 atMs = 0; // on clock
    };

    ReportLog();

    void didStartRecording(const QString &path) override;
    void willFinishRecording(const QString &path, const QString &error) override;
    void didFinishRecording(const QString &path, const QString &error, bool successfullyFinished) override;

    QStringList kinds() const;
    // The newest report; an empty one before any.
    Report last() const;
    // Whether every report came on the main thread.
    bool allOnMainThread() const;

    QElapsedTimer clock; // started with the log
    QList<Report> reports;

signals:
    void started();
    void finished();

private:
    void note(const QString &kind, const QString &path, const QString &error = {}, bool complete = false);
};
