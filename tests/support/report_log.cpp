/*
 * Turns each recording callback into one entry, stamped with thread and time, in a list that the
 * queries read back in order of arrival. The start and finish callbacks also emit a signal, but
 * only after the entry is stored, so a directly connected slot already finds it there. The
 * toString overloads give QCOMPARE readable text for failure kinds.
 */
#include "support/report_log.h"

#include <QCoreApplication>
#include <QThread>

ReportLog::ReportLog()
{
    clock.start();
}

void ReportLog::didStartRecording(const QString &path)
{
    note(QStringLiteral("didStart"), path);
    emit started();
}

void ReportLog::willFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure)
{
    // No signal goes out here, so a test waiting on finished() wakes only at didFinish.
    note(QStringLiteral("willFinish"), path, failure);
}

void ReportLog::didFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure,
                                   bool successfullyFinished)
{
    note(QStringLiteral("didFinish"), path, failure, successfullyFinished);
    emit finished();
}

QStringList ReportLog::kinds() const
{
    QStringList result;
    for (const Report &report : reports)
        result.append(report.kind);
    return result;
}

ReportLog::Report ReportLog::last() const
{
    return reports.isEmpty() ? Report() : reports.constLast();
}

// An empty log also gives true, so check separately that reports came at all.
bool ReportLog::allOnMainThread() const
{
    for (const Report &report : reports) {
        if (report.thread != QCoreApplication::instance()->thread())
            return false;
    }
    return true;
}

void ReportLog::note(const QString &kind, const QString &path, const std::optional<CaptureFailure> &failure,
                     bool complete)
{
    // The thread is the caller's own at the moment of the report, and the time is in milliseconds
    // since the log was built. Without a failure the kind is nullopt and the text empty.
    reports.append({kind, path, failure ? std::optional(failure->kind) : std::nullopt,
                    failure ? failure->text : QString(), complete, QThread::currentThread(), clock.elapsed()});
}

// QTest releases the result with delete[], so each branch returns a fresh qstrdup copy, never a
// literal.
char *toString(CaptureFailure::Kind kind)
{
    using Kind = CaptureFailure::Kind;
    switch (kind) {
    case Kind::MissingElements:
        return qstrdup("MissingElements");
    case Kind::NoInputs:
        return qstrdup("NoInputs");
    case Kind::DeviceUnavailable:
        return qstrdup("DeviceUnavailable");
    case Kind::CannotBuild:
        return qstrdup("CannotBuild");
    case Kind::StartFailed:
        return qstrdup("StartFailed");
    case Kind::DeviceLost:
        return qstrdup("DeviceLost");
    case Kind::CaptureStopped:
        return qstrdup("CaptureStopped");
    case Kind::CannotWrite:
        return qstrdup("CannotWrite");
    case Kind::DiskFull:
        return qstrdup("DiskFull");
    case Kind::Stalled:
        return qstrdup("Stalled");
    case Kind::RecordingFailed:
        return qstrdup("RecordingFailed");
    case Kind::NotFinished:
        return qstrdup("NotFinished");
    case Kind::Incomplete:
        return qstrdup("Incomplete");
    }
    return qstrdup("?");
}

char *toString(const std::optional<CaptureFailure::Kind> &kind)
{
    return kind ? toString(*kind) : qstrdup("no failure");
}
