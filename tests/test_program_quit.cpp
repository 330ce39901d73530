// The real program quit on a desktop of its own (desktop-session.sh: Xvfb,
// openbox, a private session bus) with a virtual camera and microphone:
// `--quit`, SIGTERM, SIGINT and SIGHUP end it within a second of the request
// whatever it waits on (the first run's alerts, the folder chooser, a take
// being recorded), with its settings saved and a take finished playable.
#include "capture/movie_file_output.h"
#include "support/program_desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <optional>

namespace {

constexpr int kStartTimeout = 30000;
constexpr qint64 kQuitLimitMs = 1000;

// What the program is waiting on when the quit comes.
enum class Moment { JustStarted, FirstRunAlert, FolderChooser, TakeRunning };
// Who asks it to quit. SIGHUP: the terminal that started it closes, and
// with it the pipes its output went into.
enum class Request { QuitLaunch, Sigterm, Sigint, Sighup };

const QString kAlertTitle = QStringLiteral("Vellicue Pro");
const QString kChooserTitle = QStringLiteral("Please double click and slect folder");

// Whether the process has its own handler for the signal (SigCgt in
// /proc/PID/status, a mask in hexadecimal).
bool catches(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Request)

class TestProgramQuit : public QObject
{
    Q_OBJECT

    ProgramOnDesktop m_program{QStringLiteral(VELLICUE_BINARY)};
    XDesktop &m_desktop = m_program.desktop;
    std::unique_ptr<QProcess> m_running;
    std::unique_ptr<QProcess> m_reader; // of the pipeline its output goes into
    QElapsedTimer m_takeStarted;        // when the VCR window turned red

    QString storePath() const { return m_program.storePath(); }
    QString recordings() const { return m_program.recordings(); }

    // The program's window whose title ends so, once it is on screen (the
    // VCR window's title begins with the program's name and version).
    std::optional<XDesktop::Client> shownWindow(const QString &title, bool dialog)
    {
        return m_desktop.shownWindow(m_running->processId(), title, dialog);
    }

    // Brings the program to the moment; fails the test where it cannot. For
    // SIGHUP its output and errors go into a pipeline, as from a terminal.
    void reach(Moment moment, Request request)
    {
        if (moment == Moment::FolderChooser || moment == Moment::TakeRunning) {
            // A later run. The folder chooser comes where the saving folder
            // has gone since; a take needs the folder and the devices.
            const QString folder =
                moment == Moment::TakeRunning ? recordings() : recordings() + QStringLiteral("-gone");
            seedLaterRun(storePath(), folder, {{100, 420, 426, 364}, {530, 205, 800, 306}, {100, 130, 1230, 70}});
        }
        if (request == Request::Sighup) {
            m_reader = std::make_unique<QProcess>();
            m_reader->setStandardOutputFile(QProcess::nullDevice());
        }
        m_running = m_program.start({}, {}, m_reader.get());
        if (m_reader)
            m_reader->start(QStringLiteral("cat"), QStringList{});
        QVERIFY(m_running->waitForStarted());

        switch (moment) {
        case Moment::JustStarted:
            // It catches the termination signals from before its set-up, which
            // waits a moment on the event loop while it loads the settings.
            QTRY_VERIFY_WITH_TIMEOUT(catches(m_running->processId(), SIGTERM), kStartTimeout);
            break;
        case Moment::FirstRunAlert:
            // The camera reminder stands in front; the launch waits on it.
            QTRY_VERIFY_WITH_TIMEOUT(shownWindow(kAlertTitle, true), kStartTimeout);
            break;
        case Moment::FolderChooser: {
            // The missing-folder alert comes first; closed, it is answered.
            std::optional<XDesktop::Client> alert;
            QTRY_VERIFY_WITH_TIMEOUT((alert = shownWindow(kAlertTitle, true)), kStartTimeout);
            m_desktop.close(alert->window);
            QTRY_VERIFY_WITH_TIMEOUT(shownWindow(kChooserTitle, true), kStartTimeout);
            break;
        }
        case Moment::TakeRunning: {
            QString movie;
            startTake(m_desktop, m_running->processId(), recordings(), &movie, &m_takeStarted);
            break;
        }
        }
    }

private slots:
    void initTestCase() { START_PROGRAM_SUITE(m_program); }

    void init()
    {
        QVERIFY(m_program.freshSettings());
        m_takeStarted.invalidate();
    }

    void cleanup()
    {
        endProgram(m_running);
        endProgram(m_reader);
    }

    void quitEndsTheProgramWithinASecond_data()
    {
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<Request>("request");
        QTest::newRow("first run, setting up: SIGTERM") << Moment::JustStarted << Request::Sigterm;
        QTest::newRow("first run, camera reminder open: --quit") << Moment::FirstRunAlert << Request::QuitLaunch;
        QTest::newRow("first run, camera reminder open: SIGTERM") << Moment::FirstRunAlert << Request::Sigterm;
        QTest::newRow("first run, camera reminder open: SIGINT") << Moment::FirstRunAlert << Request::Sigint;
        QTest::newRow("first run, camera reminder open: SIGHUP") << Moment::FirstRunAlert << Request::Sighup;
        QTest::newRow("folder chooser open: --quit") << Moment::FolderChooser << Request::QuitLaunch;
        QTest::newRow("folder chooser open: SIGTERM") << Moment::FolderChooser << Request::Sigterm;
        QTest::newRow("take running: SIGTERM") << Moment::TakeRunning << Request::Sigterm;
        QTest::newRow("take running: --quit") << Moment::TakeRunning << Request::QuitLaunch;
        QTest::newRow("take running: SIGHUP") << Moment::TakeRunning << Request::Sighup;
    }

    void quitEndsTheProgramWithinASecond()
    {
        QFETCH(Moment, moment);
        QFETCH(Request, request);
        reach(moment, request);
        if (QTest::currentTestFailed())
            return;
        // What stands in the settings file after the exit was written by the quit.
        QFile::remove(storePath());
        QVERIFY(!QFile::exists(storePath()));

        const double takeSeconds = m_takeStarted.isValid() ? m_takeStarted.elapsed() / 1000.0 : 0;
        QElapsedTimer sinceRequest;
        sinceRequest.start();
        std::unique_ptr<QProcess> quitLaunch;
        if (request == Request::QuitLaunch) {
            quitLaunch = m_program.start({QStringLiteral("--quit")});
        } else if (request == Request::Sighup) {
            // The pipeline's reader goes with the terminal: what the program
            // writes from now on has nowhere to go.
            m_reader->kill();
            QVERIFY(m_reader->waitForFinished(10000));
            ::kill(pid_t(m_running->processId()), SIGHUP);
        } else {
            ::kill(pid_t(m_running->processId()), request == Request::Sigterm ? SIGTERM : SIGINT);
        }
        QVERIFY(m_running->waitForFinished(10000));
        const qint64 quitMs = sinceRequest.elapsed();
        qInfo("ended %lld ms after the request", static_cast<long long>(quitMs));
        QVERIFY2(quitMs < kQuitLimitMs, qPrintable(QStringLiteral("%1 ms").arg(quitMs)));
        QCOMPARE(m_running->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_running->exitCode(), 0);
        if (quitLaunch) {
            QVERIFY(quitLaunch->waitForFinished(10000));
            QCOMPARE(quitLaunch->exitCode(), 0);
        }

        // The save of every quit: the settings only it writes, the windows'
        // frames among them.
        verifySettingsSavedAtExit(storePath(), 426);
        if (QTest::currentTestFailed())
            return;

        if (moment == Moment::TakeRunning) {
            const QStringList movies = moviesIn(recordings());
            QCOMPARE(movies.size(), 1);
            // Finished: both streams, as long as the take ran until the
            // request (less what starting it took). Its header room is
            // given back at the next launch, not on the way out.
            verifyTakeFinishedAtExit(storePath(), recordings() + u'/' + movies.constFirst(), takeSeconds);
        }
    }
};

QTEST_GUILESS_MAIN(TestProgramQuit)
#include "test_program_quit.moc"
