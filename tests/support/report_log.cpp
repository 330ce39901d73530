/*
 * Turns each delegate callback into an entry in a shared list, which the queries read back, and
 * signals the start and the finish.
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
    // Noted before the signal, so a slot it runs directly already finds the report in the list.
    note(QStringLiteral("didStart"), path);
    emit started();
}

void ReportLog::willFinishRecording(const QString &path, const QString &error)
{
    note(QStringLiteral("willFinish"), path, error);
}

void ReportLog::didFinishRecording(const QString &path, const QString &error, bool successfullyFinished)
{
    note(QStringLiteral("didFinish"), path, error, successfullyFinished);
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

bool ReportLog::allOnMainThread() const
{
    // Holds for an empty log too, so a test should also check that reports came.
    for (const Report &report : reports) {
        if (report.thread != QCoreApplication::instance()->thread())
            return false;
    }
    return true;
}

void ReportLog::note(const QString &kind, const QString &path, const QString &error, bool complete)
{
    // Takes the thread the callback is running on, which allOnMainThread() later compares.
    reports.append({kind, path, error, complete, QThread::currentThread(), clock.elapsed()});
}
