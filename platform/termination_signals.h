// SIGTERM, SIGINT and SIGHUP (the terminal that started the program went
// away) turned into a Qt signal on the main thread, so that the normal
// termination steps run (settings saved, recording finished). While it
// lives a write to a pipe nobody reads any more fails instead of ending the
// program with SIGPIPE: a terminal that goes takes the reader of a pipeline
// the program's output went into (`| tee`), and the steps still log.
#pragma once

#include <csignal>

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // The signals it turns into received().
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_pipeBefore { };
};
