// The real program on a desktop of its own (desktop-session.sh: Xvfb,
// a window manager, a private session bus) with a virtual camera and microphone:
// launched again it hands over and ends, closed windows come back and every
// window comes forward over another application's, it quits from the command
// line or the launcher with its settings saved, two launches at once leave
// one copy, and the bus starts it from its service file.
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
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

namespace {

const QString kAppId = QStringLiteral("org.vellicue.VellicuePro");
const QString kObjectPath = QStringLiteral("/org/vellicue/VellicuePro");
constexpr int kStartTimeout = 30000;

// How a user asks the running copy for its windows while another
// application is in front.
enum class Route {
    Launcher,     // a launcher starts the program with launch feedback (DESKTOP_STARTUP_ID)
    Terminal,     // typed in a terminal: no launch id
    BusActivate,  // a launcher of a D-Bus activatable program calls Activate
    LauncherMenu, // the launcher's "Show All Windows"
};

} // namespace

Q_DECLARE_METATYPE(Route)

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

    QDBusMessage callApplication(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kAppId, kObjectPath, QStringLiteral("org.freedesktop.Application"), method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    }

    QDBusMessage callAction(const QString &action, const QVariantMap &platformData = {})
    {
        return callApplication(QStringLiteral("ActivateAction"),
                               {action, QVariant::fromValue(QVariantList()), platformData});
    }

    // The client window of a process, once it is on screen.
    std::optional<XDesktop::Client> clientOf(qint64 pid, const QString &title = {})
    {
        for (const XDesktop::Client &client : m_desktop.clients()) {
            if (client.pid == pid && client.viewable && client.title.contains(title))
                return client;
        }
        return std::nullopt;
    }

    // Where the client's frame stands from the bottom (-1: nowhere).
    qsizetype stackingPlace(const std::optional<XDesktop::Client> &client)
    {
        return client ? m_desktop.stacking().indexOf(client->frame) : -1;
    }

    // The running copy asked for its windows as the route asks: a launch
    // with the launcher's startup id, a launch from a terminal, a call over
    // the bus with the platform data.
    void relaunch(Route route, const QString &launchId, const QVariantMap &platformData)
    {
        QProcessEnvironment launcher;
        switch (route) {
        case Route::Launcher:
            launcher.insert(QStringLiteral("DESKTOP_STARTUP_ID"), launchId);
            QCOMPARE(launchAndWait({}, launcher), 0);
            break;
        case Route::Terminal:
            QCOMPARE(launchAndWait(), 0);
            break;
        case Route::BusActivate: {
            const QDBusMessage reply = callApplication(QStringLiteral("Activate"), {platformData});
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            break;
        }
        case Route::LauncherMenu: {
            const QDBusMessage reply = callAction(LaunchAction::ShowAllWindows, platformData);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            break;
        }
        }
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

    // Another application's window (an xterm) over the VCR window has the
    // focus, clicked as the user clicks it; the user asks for the program's
    // windows by `route`. Closed first, the windows come back; with the
    // launch's first alert open, the alert comes in front of them.
    void relaunchOverTheFocusedApplication(Route route, bool closedFirst, bool handsOverId, bool alertOpen)
    {
        if (alertOpen) {
            Preferences store(storePath());
            store.setInteger(SettingKey::Iphone, 0); // the feature reminder shows at launch
            store.synchronize();
        }
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = m_running->processId();
        const QString frontTitle = alertOpen ? QStringLiteral("Vellicue Pro") : QStringLiteral("VCR Window");
        const auto front = [&] {
            return alertOpen ? m_desktop.shownWindow(pid, frontTitle, true) : clientOf(pid, frontTitle);
        };
        // The copy has finished starting: its own activation at start-up,
        // queued before it answers a call over the bus, is behind it, not
        // still to come over the terminal.
        const QDBusMessage answer = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(kAppId, kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("GetAll"))
            << QStringLiteral("org.freedesktop.Application"));
        QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(answer.errorMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(front() && m_desktop.activeWindow() == front()->window, kStartTimeout);
        if (closedFirst) {
            for (const XDesktop::Client &client : m_desktop.clients()) {
                if (client.pid == pid && client.viewable)
                    m_desktop.close(client.window);
            }
            QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), QStringList(), 10000);
        }

        // A terminal over the VCR window and part of the document window,
        // focused by a click as the user focuses it, on a part of it that
        // none of the program's windows covers: a window manager that keeps
        // the focus where it was may have put it below them.
        QProcess other;
        const auto endOther = qScopeGuard([&] {
            other.terminate();
            other.waitForFinished(10000);
        });
        other.setProcessEnvironment(m_program.environment());
        other.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("150x45+80+250")});
        QVERIFY2(other.waitForStarted(), "xterm (package xterm) does not start");
        // Clicked once the window manager has taken it on in its frame. On
        // a loaded machine the copy's windows can still be settling and come
        // up again over it: the user clicks again.
        const auto framed = [&] {
            const auto client = clientOf(other.processId());
            return client && client->managed && client->frame != client->window;
        };
        QTRY_VERIFY_WITH_TIMEOUT(framed(), 10000);
        const auto xterm = clientOf(other.processId());
        QVERIFY(xterm);
        const auto below = [&](const char *title) {
            return closedFirst || stackingPlace(clientOf(pid, QLatin1String(title))) < stackingPlace(xterm);
        };
        const auto inFront = [&] {
            return m_desktop.activeWindow() == xterm->window && below("VCR Window") && below("Document Window");
        };
        for (int click = 0; click < 3 && !inFront(); ++click) {
            QVERIFY(m_desktop.click(xterm->window, {620, 120}));
            if (QTest::qWaitFor(inFront, 3000))
                break;
        }
        QCOMPARE(m_desktop.activeWindow(), xterm->window);
        QVERIFY(below("VCR Window"));
        QVERIFY(below("Document Window"));

        // What a launcher stamps on the launch: the time of the click that asked.
        const QString launchId = QStringLiteral("vellicue-test-launcher_TIME%1").arg(m_desktop.serverTime());
        const QVariantMap platformData =
            handsOverId ? QVariantMap{{QStringLiteral("desktop-startup-id"), launchId}} : QVariantMap();
        relaunch(route, launchId, platformData);
        if (QTest::currentTestFailed())
            return;

        // All three over the terminal, the VCR window in front of the
        // document window and focused (or the alert over it); the strip
        // floats above them.
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), XDesktop::allThreeWindows(), 10000);
        const auto place = [&](const char *title) { return stackingPlace(clientOf(pid, QLatin1String(title))); };
        QTRY_VERIFY_WITH_TIMEOUT(place("Document Window") > stackingPlace(xterm), 10000);
        QTRY_VERIFY(place("VCR Window") > place("Document Window"));
        QTRY_VERIFY(place("Teleprompter") > place("VCR Window"));
        const auto inFrontOfAll = front();
        QVERIFY(inFrontOfAll);
        if (alertOpen)
            QTRY_VERIFY(stackingPlace(inFrontOfAll) > place("VCR Window"));
        QTRY_COMPARE(m_desktop.activeWindow(), inFrontOfAll->window);
        QTRY_COMPARE(m_desktop.focusedFrame(), inFrontOfAll->frame);

        other.terminate();
        QVERIFY(other.waitForFinished(10000));
    }

private slots:
    void initTestCase()
    {
        START_PROGRAM_SUITE(m_program);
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
        endProgram(m_running);
        endProgram(m_reader);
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
            if (client.viewable && client.managed)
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

    // Another application's window over the VCR window has the focus; the
    // user asks for the program's windows. The window manager keeps
    // another application's window from being covered unless the request
    // comes with the time the user asked, which the program has from the
    // launch.
    void everyWindowComesOverTheFocusedApplication_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<bool>("closedFirst");
        // Over the bus: the startup id in the platform data, or nothing at all.
        QTest::addColumn<bool>("handsOverId");
        QTest::newRow("launcher") << Route::Launcher << false << true;
        QTest::newRow("terminal") << Route::Terminal << false << true;
        QTest::newRow("D-Bus Activate") << Route::BusActivate << false << true;
        QTest::newRow("Show All Windows") << Route::LauncherMenu << false << true;
        QTest::newRow("Show All Windows, no platform data") << Route::LauncherMenu << false << false;
        QTest::newRow("closed windows, launcher") << Route::Launcher << true << true;
        QTest::newRow("closed windows, terminal") << Route::Terminal << true << true;
    }

    void everyWindowComesOverTheFocusedApplication()
    {
        QFETCH(Route, route);
        QFETCH(bool, closedFirst);
        QFETCH(bool, handsOverId);
        relaunchOverTheFocusedApplication(route, closedFirst, handsOverId, false);
    }

    // The launch's first alert still waits for an answer: the windows come
    // forward all the same, the alert in front of them with the focus.
    void windowsAndTheOpenAlertComeOverTheFocusedApplication_data()
    {
        QTest::addColumn<Route>("route");
        QTest::newRow("launcher") << Route::Launcher;
        QTest::newRow("terminal") << Route::Terminal;
    }

    void windowsAndTheOpenAlertComeOverTheFocusedApplication()
    {
        QFETCH(Route, route);
        relaunchOverTheFocusedApplication(route, false, true, true);
    }

    void everyWindowComesOverAWaylandApplication_data()
    {
        QTest::addColumn<Route>("route");
        QTest::newRow("launcher") << Route::Launcher;
        QTest::newRow("terminal") << Route::Terminal;
        QTest::newRow("D-Bus Activate") << Route::BusActivate;
    }

    // The program under XWayland, another application on the compositor
    // itself in front with the focus: the X server knows of no window that
    // has it.
    void everyWindowComesOverAWaylandApplication()
    {
        QFETCH(Route, route);
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("SCREEN_DISPLAY"))
            QSKIP("needs a nested Wayland compositor with XWayland (desktop-session.sh --wm gnome-wayland)");
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = m_running->processId();
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.activeTitle().contains(QLatin1String("VCR Window")), 10000);

        // A terminal of the compositor's own clients, focused as it comes up.
        QProcess other;
        const auto endOther = qScopeGuard([&] {
            other.terminate();
            other.waitForFinished(10000);
        });
        QProcessEnvironment otherEnvironment = m_program.environment();
        otherEnvironment.remove(QStringLiteral("DISPLAY"));
        other.setProcessEnvironment(otherEnvironment);
        other.start(QStringLiteral("weston-terminal"), {});
        QVERIFY2(other.waitForStarted(), "weston-terminal (package weston) does not start");
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.activeWindow(), xcb_window_t(XCB_NONE), 10000);
        // Clicked as the user clicks it: on the screen the compositor shows,
        // where it puts its first window, at the top left.
        QProcessEnvironment screen = m_program.environment();
        screen.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("SCREEN_DISPLAY"));
        QProcess click;
        click.setProcessEnvironment(screen);
        click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("400"),
                                                QStringLiteral("200"), QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(click.waitForFinished(10000) && click.exitCode() == 0, "xdotool (package xdotool) does not click");
        QCOMPARE(m_desktop.activeWindow(), xcb_window_t(XCB_NONE));

        const QString launchId = QStringLiteral("vellicue-test-launcher_TIME%1").arg(m_desktop.serverTime());
        relaunch(route, launchId, {{QStringLiteral("desktop-startup-id"), launchId}});
        if (QTest::currentTestFailed())
            return;

        const auto vcr = clientOf(pid, QStringLiteral("VCR Window"));
        QVERIFY(vcr);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.activeWindow(), vcr->window, 10000);
        const auto place = [&](const char *title) { return stackingPlace(clientOf(pid, QLatin1String(title))); };
        QTRY_VERIFY(place("VCR Window") > place("Document Window"));
        QTRY_VERIFY(place("Teleprompter") > place("VCR Window"));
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
