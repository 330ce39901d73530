// The program in a Wayland session of its own (wayland-session.sh: weston's
// headless backend with XWayland, a private session bus) with no platform
// chosen: it runs through XWayland and says so once in its log, its three
// windows come up at their stored frames, and the teleprompter strip asks to
// stay above the others.
#include "platform/preferences.h"
#include "support/program_desktop.h"
#include "support/virtual_devices.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kStartTimeout = 30000;
// Frames none of which is where a window manager would put a new window.
const QList<QRect> kStoredFrames{{700, 300, 426, 364}, {200, 150, 800, 306}, {100, 900, 1230, 70}};
const QList<FrameKeys> kFrameKeys{kVcrFrameKeys, kDocFrameKeys, kTeleFrameKeys};
const QString kWestonWindowManager = QStringLiteral("Weston WM");
const QString kWestonPlacement = QStringLiteral(
    "weston 10's X window manager sees the requested position but maps every toplevel's frame window at X (0, 0) "
    "with the window at (32, 32) inside it, below a title bar and border when it has them; where the shell then "
    "shows the window never comes back to X");
const QStringList kWindowNames{QStringLiteral("VCR Window"), QStringLiteral("Document Window"),
                               QStringLiteral("Teleprompter")};

QRect savedFrame(const Preferences &store, const FrameKeys &keys)
{
    return QRect(int(store.integerForKey(keys.x)), int(store.integerForKey(keys.y)), int(store.integerForKey(keys.w)),
                 int(store.integerForKey(keys.h)));
}

} // namespace

class TestWaylandSession : public QObject
{
    Q_OBJECT

    VirtualDevices m_devices;
    XDesktop m_desktop;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs a Wayland session with XWayland: run through tests/support/wayland-session.sh");
        QVERIFY(m_desktop.isConnected());
        const QString trouble = m_devices.start(VirtualDevices::Scope::Programs);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    }

    void runsThroughXWaylandAtItsStoredFrames()
    {
        QTemporaryDir config;
        const QString storePath = config.filePath(QStringLiteral("vellicue/vellicue-pro.conf"));
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("recordings")));
        seedLaterRun(storePath, config.filePath(QStringLiteral("recordings")), kStoredFrames);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        m_devices.addTo(environment);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VELLICUE_BINARY), {});
        QVERIFY(program.waitForStarted());

        // Its windows are X windows: it runs on xcb, through XWayland.
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(program.processId()), XDesktop::allThreeWindows(),
                                  kStartTimeout);
        const QString windowManager = m_desktop.windowManager();
        const bool weston = windowManager == kWestonWindowManager;
        XDesktop::Client teleprompter;
        for (const XDesktop::Client &client : m_desktop.clients()) {
            if (client.pid != program.processId() || !client.viewable)
                continue;
            for (qsizetype i = 0; i < kWindowNames.size(); ++i) {
                if (!client.title.contains(kWindowNames.at(i)))
                    continue;
                QCOMPARE(client.size, kStoredFrames.at(i).size());
                // Where the X server has it, read as the program reads its frames.
                if (weston)
                    QEXPECT_FAIL("", qPrintable(kWestonPlacement), Continue);
                QCOMPARE(m_desktop.describedFrame(client), kStoredFrames.at(i));
            }
            if (client.title.contains(QLatin1String("Teleprompter")))
                teleprompter = client;
        }
        QVERIFY(teleprompter.window != XCB_NONE);
        if (weston)
            QEXPECT_FAIL("",
                         "weston 10's X window manager supports only the fullscreen and maximized states: it "
                         "ignores the client messages that ask for ABOVE and STICKY, and at every map rewrites "
                         "_NET_WM_STATE with just its own states, so the strip is not kept above",
                         Continue);
        QVERIFY(teleprompter.states.contains(m_desktop.atom("_NET_WM_STATE_ABOVE")));

        // The frames as the program reads them: its save at quitting writes them.
        QProcess quit;
        quit.setProcessEnvironment(environment);
        quit.start(QStringLiteral(VELLICUE_BINARY), {QStringLiteral("--quit")});
        QVERIFY(quit.waitForFinished(20000));
        QCOMPARE(quit.exitCode(), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
        const QString log = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(log.count(QLatin1String("running through XWayland")), 1);

        const Preferences saved(storePath);
        for (qsizetype i = 0; i < kFrameKeys.size(); ++i) {
            // Qt keeps the position it asked for until the window manager
            // moves the window; weston moves only the strip, which it
            // configures before mapping it.
            if (weston && kWindowNames.at(i) == QLatin1String("Teleprompter"))
                QEXPECT_FAIL("",
                             "weston 10's X window manager answers the strip's move request, made before the "
                             "strip is mapped, by putting it at (32, 32), its place inside the frame window it "
                             "maps at (0, 0); the program reads that back as (0, 1010)",
                             Continue);
            QCOMPARE(savedFrame(saved, kFrameKeys.at(i)), kStoredFrames.at(i));
        }
    }
};

QTEST_GUILESS_MAIN(TestWaylandSession)
#include "test_wayland_session.moc"
