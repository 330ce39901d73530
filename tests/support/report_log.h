// A recording delegate that keeps every report a recording makes, with the
// thread it came on and when, for the capture tests.
#pragma once

#include "capture/movie_file_output.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <optional>

class QThread;

class ReportLog : public QObject, public RecordingDelegate
{
    Q_OBJECT

public:
    struct Report {
        QString kind; // "didStart", "willFinish", "didFinish"
        QString path;
        std::optional<CaptureFailure::Kind> failure; // willFinish, didFinish
        QString error;                               // the failure's text
        bool complete = false;                       // didFinish: successfullyFinished
        QThread *thread = nullptr;
        qint64 atMs = 0; // on clock
    };

    ReportLog();

    void didStartRecording(const QString &path) override;
    void willFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure) override;
    void didFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure,
                            bool successfullyFinished) override;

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
    void note(const QString &kind, const QString &path, const std::optional<CaptureFailure> &failure = {},
              bool complete = false);
};

// A failure's kind by its name in messages of QCOMPARE.
char *toString(CaptureFailure::Kind kind);
char *toString(const std::optional<CaptureFailure::Kind> &kind);
