// The real program on a desktop of its own (desktop-session.sh: Xvfb,
// openbox, a private session bus) with a virtual camera and microphone:
// launched again it hands over and ends, closed windows come back, it quits
// from the command line or the launcher with its settings saved, two
// launches at once leave one copy, and the bus starts it from its service file.
#include "platform/launch_request.h"
#include "platform/preferences.h"
#include "support/private_bus.h"
#include "support/program_desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString kAppId = QStringLiteral("org.vellicue.VellicuePro");
const QString kObjectPath = QStringLiteral("/org/vellicue/VellicuePro");
constexpr int kStartTimeout = 30000;

} // namespace

class TestProgramInstance : public QObject
{
    Q_OBJECT

    ProgramOnDesktop m_program{QStringLiteral(VELLICUE_BINARY)};
    XDesktop &m_desktop = m_program.desktop;
    std::unique_ptr<QProcess> m_running;
    std::unique_ptr<QProcess> m_reader; // of the pipeline a case reads the output of

    QString storePath() const { return m_program.storePath(); }

    std::unique_ptr<QProcess> start(const QStringList &arguments = {}, const QProcessEnvironment &extra = {})
    {
        return m_program.start(arguments, extra);
    }

    // A launch that is expected to hand over (or find nothing) and end.
    int launchAndWait(const QStringList &arguments = {}, const QProcessEnvironment &extra = {})
    {
        auto program = start(arguments, extra);
        if (!program->waitForFinished(kStartTimeout) || program->exitStatus() != QProcess::NormalExit)
            return -1;
        return program->exitCode();
    }

    // The copy the test talks to, up with its three windows on screen.
    void startRunningCopy()
    {
        m_running = start();
        QVERIFY(m_running->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(m_running->processId()), XDesktop::allThreeWindows(),
                                  kStartTimeout);
    }

    // Windows of any copy of the program on screen.
    int programWindowsOnScreen()
    {
        int count = 0;
        for (const XDesktop::Client &client : m_desktop.clients()) {
            for (const QString &title : XDesktop::allThreeWindows())
                count += client.viewable && client.title.contains(title) ? 1 : 0;
        }
        return count;
    }

    QDBusMessage callAction(const QString &action)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kAppId, kObjectPath, QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
        call << action << QVariant::fromValue(QVariantList()) << QVariantMap();
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    }

    // Nothing modal stands in the way: no alert window of the program.
    void verifyNoAlerts(qint64 pid)
    {
        for (const XDesktop::Client &client : m_desktop.clients())
            QVERIFY2(!(client.pid == pid && client.dialog), qPrintable(QStringLiteral("alert: ") + client.title));
    }

    // Closes the copy's windows as their close buttons do; it keeps running.
    void closeAllWindows(qint64 pid)
    {
        for (const XDesktop::Client &client : m_desktop.clients()) {
            if (client.pid == pid && client.viewable)
                m_desktop.close(client.window);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), QStringList(), 10000);
    }

    // A copy whose output and errors go into a pipeline (as `| cat` in a
    // terminal) that the case reads with loggedBy().
    std::unique_ptr<QProcess> startLogged(const QProcessEnvironment &extra = {})
    {
        m_reader = std::make_unique<QProcess>();
        auto program = m_program.start({}, extra, m_reader.get());
        m_reader->start(QStringLiteral("cat"), QStringList{});
        return program;
    }

    // What the logged copy wrote: so far, or all of it once it has ended.
    QString loggedBy(const QProcess &program)
    {
        if (program.state() == QProcess::NotRunning)
            m_reader->waitForFinished(5000);
        return QString::fromUtf8(m_reader->readAllStandardOutput());
    }

    // For a failure's message: whether the copy the case talks to runs.
    QString runningCopyState() const
    {
        if (m_running->state() != QProcess::NotRunning)
            return QStringLiteral(" (the copy runs)");
        return QStringLiteral(" (the copy had ended: %1, status %2)")
            .arg(m_running->exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed") : QStringLiteral("exited"))
            .arg(m_running->exitCode());
    }

private slots:
    void initTestCase()
    {
        if (!m_program.hasDesktop())
            QSKIP("needs an X desktop: run through tests/support/desktop-session.sh");
        const QString trouble = m_program.startDevices();
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    // A later run whose saving folder and devices are all there, so the
    // launch asks nothing.
    void init()
    {
        QVERIFY(m_program.freshSettings());
        seedLaterRun(storePath(), m_program.recordings(),
                     {{100, 420, 426, 364}, {530, 205, 800, 306}, {100, 130, 1230, 70}});
    }

    void cleanup()
    {
        if (m_running)
            endProgram(*m_running);
        m_running.reset();
        if (m_reader)
            endProgram(*m_reader);
        m_reader.reset();
    }

    void secondLaunchHandsOverAndEnds()
    {
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        verifyNoAlerts(m_running->processId());
        QFile store(storePath());
        QVERIFY(store.open(QIODevice::ReadOnly));
        const QByteArray storeBefore = store.readAll();
        store.close();

        m_desktop.startupMessages(); // from now on
        // As a launcher with launch feedback starts it.
        QProcessEnvironment launcher;
        launcher.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher-17_TIME0"));
        QCOMPARE(launchAndWait({}, launcher), 0);
        QCOMPARE(m_running->state(), QProcess::Running);
        // The launcher's feedback ends although the launch showed no window.
        QTRY_VERIFY(m_desktop.startupMessages().contains("remove: ID=launcher-17_TIME0"));
        // One copy: every client window on the desktop is the running copy's.
        for (const XDesktop::Client &client : m_desktop.clients()) {
            if (client.viewable)
                QCOMPARE(qint64(client.pid), m_running->processId());
        }
        QCOMPARE(m_desktop.shownWindows(m_running->processId()), XDesktop::allThreeWindows());
        // The second launch read and wrote no settings.
        QVERIFY(store.open(QIODevice::ReadOnly));
        QCOMPARE(store.readAll(), storeBefore);
    }

    void closedWindowsComeBack_data()
    {
        QTest::addColumn<bool>("fromLauncher");
        QTest::newRow("launched again") << false;
        QTest::newRow("launcher action Show All Windows") << true;
    }

    void closedWindowsComeBack()
    {
        QFETCH(bool, fromLauncher);
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = m_running->processId();
        closeAllWindows(pid);
        QCOMPARE(m_running->state(), QProcess::Running); // closing every window does not quit

        if (fromLauncher) {
            const QDBusMessage reply = callAction(LaunchAction::ShowAllWindows);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage() + runningCopyState()));
        } else {
            QCOMPARE(launchAndWait(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), XDesktop::allThreeWindows(), 10000);
        // The VCR window in front, as the program's own Reopen command leaves it.
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.activeTitle().contains(QLatin1String("VCR Window")), 10000);
    }

    void quitEndsTheCopyWithItsSettingsSaved_data()
    {
        QTest::addColumn<bool>("fromLauncher");
        QTest::newRow("--quit") << false;
        QTest::newRow("launcher action Quit") << true;
    }

    void quitEndsTheCopyWithItsSettingsSaved()
    {
        QFETCH(bool, fromLauncher);
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!Preferences(storePath()).contains(SettingKey::VerticalSpeed));

        if (fromLauncher) {
            const QDBusMessage reply = callAction(LaunchAction::Quit);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        } else {
            QCOMPARE(launchAndWait({QStringLiteral("--quit")}), 0);
        }
        QVERIFY(m_running->waitForFinished(20000));
        QCOMPARE(m_running->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_running->exitCode(), 0);
        // Written only by the save at termination:
        const Preferences saved(storePath());
        QVERIFY(saved.contains(SettingKey::VerticalSpeed));
        QVERIFY(saved.contains(SettingKey::Font0));
        QCOMPARE(saved.integerForKey(SettingKey::VcrW), 426);
        QCOMPARE(saved.integerForKey(SettingKey::TeleH), 70);

        // With no copy running, --quit starts none.
        QCOMPARE(launchAndWait({QStringLiteral("--quit")}), 0);
        QCOMPARE(programWindowsOnScreen(), 0);
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kAppId).value());
    }

    void simultaneousLaunchesLeaveOneCopy()
    {
        auto first = start();
        auto second = start();
        QVERIFY(first->waitForStarted() && second->waitForStarted());
        // One of them hands over and ends.
        QTRY_VERIFY_WITH_TIMEOUT(first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning,
                                 kStartTimeout);
        QProcess *ended = first->state() == QProcess::NotRunning ? first.get() : second.get();
        QProcess *running = ended == first.get() ? second.get() : first.get();
        QCOMPARE(ended->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(running->processId()), XDesktop::allThreeWindows(),
                                  kStartTimeout);
        QCOMPARE(running->state(), QProcess::Running);
        verifyNoAlerts(running->processId());
        m_running = ended == first.get() ? std::move(second) : std::move(first);
    }

    void laterLaunchAfterTheCopyStopsOrDies_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<bool>("killWhileWaiting");
        QTest::newRow("killed before the launch: its lock file left behind") << false << true;
        QTest::newRow("stopped, then killed while the launch waits") << true << true;
        QTest::newRow("stopped until the launch gives up") << true << false;
    }

    // The running copy is stopped (SIGSTOP) or killed (SIGKILL) around a
    // later launch. Once the copy is dead the launch is the running copy:
    // its windows, the name on the bus, a third launch hands over to it.
    // While the copy stays stopped, the launch says that it did not answer
    // and ends with status 1. It never crashes.
    void laterLaunchAfterTheCopyStopsOrDies()
    {
        QFETCH(bool, stopFirst);
        QFETCH(bool, killWhileWaiting);
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        const qint64 first = m_running->processId();
        const QString lockFile = m_program.environment().value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/")
                                 + kAppId + QStringLiteral(".lock");
        QVERIFY(QFile::exists(lockFile));
        CallWatch calls;
        QVERIFY(calls.start(m_program.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))));

        std::unique_ptr<QProcess> later;
        if (stopFirst) {
            ::kill(pid_t(first), SIGSTOP);
            later = startLogged();
            // Its request waits on the stopped copy.
            QTRY_VERIFY_WITH_TIMEOUT(calls.sawCall("Activate"), kStartTimeout);
            QCOMPARE(later->state(), QProcess::Running);
        }
        if (killWhileWaiting) {
            ::kill(pid_t(first), SIGKILL);
            QVERIFY(m_running->waitForFinished(10000));
            QVERIFY(QFile::exists(lockFile));
        }
        if (!later)
            later = startLogged();

        if (!killWhileWaiting) {
            QVERIFY(later->waitForFinished(40000));
            const QString log = loggedBy(*later);
            QCOMPARE(later->exitStatus(), QProcess::NormalExit);
            QCOMPARE(later->exitCode(), 1);
            QVERIFY2(log.contains(QLatin1String("Another copy is running but did not answer")), qPrintable(log));
            // The stopped copy goes on as the one copy.
            ::kill(pid_t(first), SIGCONT);
            QCOMPARE(launchAndWait(), 0);
            QCOMPARE(m_desktop.shownWindows(first), XDesktop::allThreeWindows());
            QCOMPARE(programWindowsOnScreen(), 3);
            return;
        }
        m_running = std::move(later);
        const qint64 pid = m_running->processId();
        QTRY_VERIFY_WITH_TIMEOUT(m_running->state() == QProcess::NotRunning
                                     || m_desktop.shownWindows(pid) == XDesktop::allThreeWindows(),
                                 kStartTimeout);
        QVERIFY2(m_running->state() == QProcess::Running, qPrintable(runningCopyState() + loggedBy(*m_running)));
        QTRY_COMPARE(qint64(QDBusConnection::sessionBus().interface()->servicePid(kAppId).value()), pid);
        closeAllWindows(pid);
        QCOMPARE(launchAndWait(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), XDesktop::allThreeWindows(), 10000);
        QCOMPARE(programWindowsOnScreen(), 3);
        QCOMPARE(m_running->state(), QProcess::Running);
    }

    void copyIsFoundWhateverItsBus_data()
    {
        QTest::addColumn<bool>("refusingBus");
        QTest::addColumn<bool>("busGoes");
        QTest::addColumn<bool>("newBus");
        QTest::newRow("its bus went away, a new one is there") << false << true << true;
        QTest::newRow("its bus went away, none is there") << false << true << false;
        QTest::newRow("the bus would not give it the name") << true << false << false;
    }

    // A later launch finds the running copy by its lock and hands over on
    // its socket when the two do not meet on a bus: the copy's bus went away
    // (the launch has a new one, or the dead one's address), or the bus
    // refused the copy its name, which the copy then logs. The windows come
    // back, no second copy starts, and --quit from there ends the copy.
    void copyIsFoundWhateverItsBus()
    {
        QFETCH(bool, refusingBus);
        QFETCH(bool, busGoes);
        QFETCH(bool, newBus);
        PrivateBus copysBus;
        QVERIFY(refusingBus ? copysBus.startConfigured(PrivateBus::sessionRefusing(kAppId)) : copysBus.start());
        QProcessEnvironment onCopysBus;
        onCopysBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), copysBus.address());
        m_running = startLogged(onCopysBus);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(m_running->processId()), XDesktop::allThreeWindows(),
                                  kStartTimeout);
        const qint64 pid = m_running->processId();
        {
            QDBusConnection bus = QDBusConnection::connectToBus(copysBus.address(), QStringLiteral("copys-bus"));
            QCOMPARE(bus.interface()->isServiceRegistered(kAppId).value(), !refusingBus);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("copys-bus"));

        PrivateBus laterBus;
        QProcessEnvironment later = onCopysBus;
        if (busGoes)
            copysBus.kill();
        if (newBus) {
            QVERIFY(laterBus.start());
            later.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), laterBus.address());
        }
        closeAllWindows(pid);
        QCOMPARE(launchAndWait({}, later), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), XDesktop::allThreeWindows(), 10000);
        QCOMPARE(programWindowsOnScreen(), 3);

        QCOMPARE(launchAndWait({QStringLiteral("--quit")}, later), 0);
        QVERIFY(m_running->waitForFinished(20000));
        QCOMPARE(m_running->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_running->exitCode(), 0);
        const QString log = loggedBy(*m_running);
        QCOMPARE(log.contains(QLatin1String("Later launches cannot reach this copy: over the session bus")),
                 refusingBus);
    }

    // The desktop file is D-Bus activatable: a launcher calls the name, and
    // the bus starts the program from the service file that is installed.
    void theBusStartsTheProgram()
    {
        QTemporaryDir busDir;
        const QString address = QStringLiteral("unix:path=") + busDir.filePath(QStringLiteral("bus"));
        // The bus hands its own environment to what it starts.
        QProcessEnvironment busEnvironment = m_program.environment();
        busEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        PrivateBus bus;
        QVERIFY(bus.startConfigured(QStringLiteral("<type>session</type><listen>%1</listen>"
                                                   "<servicedir>%2</servicedir>"
                                                   "<policy context=\"default\"><allow send_destination=\"*\" "
                                                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                                   "<allow own=\"*\"/></policy>")
                                        .arg(address, QStringLiteral(DBUS_SERVICE_DIR)),
                                    busEnvironment));
        QVERIFY(QFile::exists(busDir.filePath(QStringLiteral("bus"))));
        QDBusConnection launcher = QDBusConnection::connectToBus(address, QStringLiteral("launcher"));
        QVERIFY2(launcher.isConnected(), qPrintable(launcher.lastError().message()));

        QDBusMessage activate = QDBusMessage::createMethodCall(
            kAppId, kObjectPath, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
        activate << QVariantMap();
        const QDBusMessage reply = launcher.call(activate, QDBus::Block, kStartTimeout);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        const qint64 pid = launcher.interface()->servicePid(kAppId).value();
        QVERIFY(pid > 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), XDesktop::allThreeWindows(), kStartTimeout);

        QDBusMessage quit = QDBusMessage::createMethodCall(
            kAppId, kObjectPath, QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
        quit << LaunchAction::Quit << QVariant::fromValue(QVariantList()) << QVariantMap();
        QCOMPARE(launcher.call(quit, QDBus::Block, 20000).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(!launcher.interface()->isServiceRegistered(kAppId).value(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(programWindowsOnScreen(), 0, 20000);
        QVERIFY(Preferences(storePath()).contains(SettingKey::VerticalSpeed));

        QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
        bus.stop();
    }
};

QTEST_GUILESS_MAIN(TestProgramInstance)
#include "test_program_instance.moc"
