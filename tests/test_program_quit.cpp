// The real program quit on a desktop of its own (desktop-session.sh: Xvfb,
// openbox, a private session bus) with a virtual camera and microphone:
// `--quit`, SIGTERM and SIGINT end it within a second of the request
// whatever it waits on (the first run's alerts, the folder chooser, a take
// being recorded), with its settings saved and a take finished playable.
#include "capture/movie_file_output.h"
#include "capture/take_journal.h"
#include "platform/preferences.h"
#include "support/movie_facts.h"
#include "support/program_desktop.h"

#include <QDeadlineTimer>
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
// Who asks it to quit.
enum class Request { QuitLaunch, Sigterm, Sigint };

const QString kAlertTitle = QStringLiteral("Vellicue Pro");
const QString kChooserTitle = QStringLiteral("Please double click and slect folder");

// The middle of the red light on the RECORD button: the only red the VCR
// window shows before a take (the test camera's picture is a white ball on
// black).
std::optional<QPoint> recordLight(const QImage &window)
{
    qint64 x = 0, y = 0, count = 0;
    for (int row = 0; row < window.height(); ++row) {
        for (int column = 0; column < window.width(); ++column) {
            const QColor pixel = window.pixelColor(column, row);
            if (pixel.red() > 180 && pixel.green() < 90 && pixel.blue() < 90) {
                x += column;
                y += row;
                ++count;
            }
        }
    }
    if (count < 20)
        return std::nullopt;
    return QPoint(int(x / count), int(y / count));
}

// The VCR window turns red while it records: its margin shows it.
bool showsRecording(const QImage &window)
{
    return !window.isNull() && window.pixelColor(2, window.height() - 3) == QColor(Qt::red);
}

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

QStringList moviesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.mov")}, QDir::Files);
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
    QElapsedTimer m_takeStarted; // when the VCR window turned red

    QString storePath() const { return m_program.storePath(); }
    QString recordings() const { return m_program.recordings(); }

    // The program's window whose title ends so, once it is on screen (the
    // VCR window's title begins with the program's name and version).
    std::optional<XDesktop::Client> shownWindow(const QString &title, bool dialog)
    {
        for (const XDesktop::Client &client : m_desktop.clients()) {
            if (client.pid == m_running->processId() && client.viewable && client.dialog == dialog
                && client.title.endsWith(title))
                return client;
        }
        return std::nullopt;
    }

    // Brings the program to the moment; fails the test where it cannot.
    void reach(Moment moment)
    {
        if (moment == Moment::FolderChooser || moment == Moment::TakeRunning) {
            // A later run. The folder chooser comes where the saving folder
            // has gone since; a take needs the folder and the devices.
            const QString folder =
                moment == Moment::TakeRunning ? recordings() : recordings() + QStringLiteral("-gone");
            seedLaterRun(storePath(), folder, {{100, 420, 426, 364}, {530, 205, 800, 306}, {100, 130, 1230, 70}});
        }
        m_running = m_program.start();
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
            QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(m_running->processId()), XDesktop::allThreeWindows(),
                                      kStartTimeout);
            std::optional<XDesktop::Client> vcr;
            QTRY_VERIFY_WITH_TIMEOUT((vcr = shownWindow(QStringLiteral("VCR Window"), false)), kStartTimeout);
            std::optional<QPoint> light;
            QTRY_VERIFY_WITH_TIMEOUT((light = recordLight(m_desktop.grab(vcr->window))), kStartTimeout);
            // RECORD until the window turns red: before the camera runs a
            // click only beeps.
            const QDeadlineTimer deadline(kStartTimeout);
            QElapsedTimer sinceClick;
            while (!showsRecording(m_desktop.grab(vcr->window)) && !deadline.hasExpired()) {
                if (!sinceClick.isValid() || sinceClick.elapsed() > 3000) {
                    m_desktop.click(vcr->window, *light);
                    sinceClick.start();
                }
                QTest::qWait(50);
            }
            QVERIFY(showsRecording(m_desktop.grab(vcr->window)));
            m_takeStarted.start();
            // Pictures and sound reach the file, past the room its header
            // keeps from the start.
            QTRY_COMPARE_WITH_TIMEOUT(moviesIn(recordings()).size(), 1, kStartTimeout);
            const QFileInfo movie(recordings() + u'/' + moviesIn(recordings()).constFirst());
            const qint64 atStart = movie.size();
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(movie.filePath()).size() > atStart + 1024 * 1024, kStartTimeout);
            break;
        }
        }
    }

private slots:
    void initTestCase()
    {
        if (!m_program.hasDesktop())
            QSKIP("needs an X desktop: run through tests/support/desktop-session.sh");
        const QString trouble = m_program.startDevices();
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    }

    void init()
    {
        QVERIFY(m_program.freshSettings());
        m_takeStarted.invalidate();
    }

    void cleanup() { endProgram(m_running); }

    void quitEndsTheProgramWithinASecond_data()
    {
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<Request>("request");
        QTest::newRow("first run, setting up: SIGTERM") << Moment::JustStarted << Request::Sigterm;
        QTest::newRow("first run, camera reminder open: --quit") << Moment::FirstRunAlert << Request::QuitLaunch;
        QTest::newRow("first run, camera reminder open: SIGTERM") << Moment::FirstRunAlert << Request::Sigterm;
        QTest::newRow("first run, camera reminder open: SIGINT") << Moment::FirstRunAlert << Request::Sigint;
        QTest::newRow("folder chooser open: --quit") << Moment::FolderChooser << Request::QuitLaunch;
        QTest::newRow("folder chooser open: SIGTERM") << Moment::FolderChooser << Request::Sigterm;
        QTest::newRow("take running: SIGTERM") << Moment::TakeRunning << Request::Sigterm;
        QTest::newRow("take running: --quit") << Moment::TakeRunning << Request::QuitLaunch;
    }

    void quitEndsTheProgramWithinASecond()
    {
        QFETCH(Moment, moment);
        QFETCH(Request, request);
        reach(moment);
        if (QTest::currentTestFailed())
            return;
        // What stands in the settings file after the exit was written by the quit.
        QFile::remove(storePath());
        QVERIFY(!QFile::exists(storePath()));

        const double takeSeconds = m_takeStarted.isValid() ? m_takeStarted.elapsed() / 1000.0 : 0;
        QElapsedTimer sinceRequest;
        sinceRequest.start();
        std::unique_ptr<QProcess> quitLaunch;
        if (request == Request::QuitLaunch)
            quitLaunch = m_program.start({QStringLiteral("--quit")});
        else
            ::kill(pid_t(m_running->processId()), request == Request::Sigterm ? SIGTERM : SIGINT);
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
        QVERIFY(QFile::exists(storePath()));
        const Preferences saved(storePath());
        for (const SettingKey key : {SettingKey::VerticalSpeed, SettingKey::Font0, SettingKey::Step, SettingKey::VcrX,
                                     SettingKey::VcrY, SettingKey::VcrW, SettingKey::VcrH, SettingKey::TeleW})
            QVERIFY2(saved.contains(key), qPrintable(settingName(key)));
        QCOMPARE(saved.integerForKey(SettingKey::VcrW), 426);

        if (moment == Moment::TakeRunning) {
            const QStringList movies = moviesIn(recordings());
            QCOMPARE(movies.size(), 1);
            // Finished: both streams, as long as the take ran until the
            // request (less what starting it took).
            const QString movie = recordings() + u'/' + movies.constFirst();
            QVERIFY(isPlayableMovie(movie));
            const MovieFacts facts = discover(movie);
            QCOMPARE(facts.video.size(), 1);
            QCOMPARE(facts.audio.size(), 1);
            QVERIFY2(facts.seconds >= takeSeconds - 0.5,
                     qPrintable(QStringLiteral("%1 s of a %2 s take").arg(facts.seconds).arg(takeSeconds)));
            // Its header room is given back at the next launch, not on the way out.
            const TakeJournal journal(QFileInfo(storePath()).dir().filePath(QStringLiteral("takes-in-progress")));
            QCOMPARE(journal.takes(), QStringList{QFileInfo(movie).absoluteFilePath()});
        }
    }
};

QTEST_GUILESS_MAIN(TestProgramQuit)
#include "test_program_quit.moc"
