// What needs a real desktop: an X server with a window manager (openbox,
// through support/desktop-session.sh). Frames are read from the X server
// itself — the window manager's frame window around each of ours — so they
// check the program's own geometry helper instead of restating it.
#include "app/app_delegate.h"
#include "chrome/drawer_window.h"
#include "platform/geometry.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "platform/window_frames.h"
#include "support/controller_fixture.h"
#include "support/x11_probe.h"
#include "teleprompter/teleprompter_window.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDBusConnection>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

namespace {

using namespace x11;

// The same in the described coordinates (bottom-left origin).
QRectF describedServerFrame(QWidget *window)
{
    return Geometry::forPrimaryScreen().toDescribed(serverFrame(window));
}

// The real window system and appearance; scripted alerts, dialogs and waits.
Platform realWindowSystem()
{
    Platform desktop;
    desktop.windowHints = std::make_unique<X11WindowHints>();
    desktop.appearance = std::make_unique<PortalAppearance>(QDBusConnection::sessionBus());
    return desktop;
}

// The controller launched as the program launches it, with no devices.
AppDelegate &launched(ControllerFixture &f)
{
    f.test.devices->lists = [] { return DeviceLists{}; };
    f.controller->applicationDidFinishLaunching();
    return *f.controller;
}

QList<QWidget *> windowsOf(const AppDelegate &c)
{
    return {c.VCRWindow, c.textWindow, c.scrollDadWindow};
}

// Mapped, framed by the window manager, and at rest.
bool settled(const AppDelegate &c)
{
    for (QWidget *window : windowsOf(c)) {
        if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
            return false;
    }
    return !windowDecorations(c.VCRWindow).isNull() && serverFrame(c.VCRWindow).size() != c.VCRWindow->size();
}

const QByteArray kStoredFramesVariable = "VELLICUE_TEST_RELAUNCH_STORE";

void finishSlide(DrawerWindow *drawer)
{
    if (QVariantAnimation *slide = drawer->slide)
        slide->setCurrentTime(slide->duration());
}

// The controls a user reads or works in a drawer.
QList<QWidget *> controlsOf(QWidget *content)
{
    QList<QWidget *> controls;
    for (QWidget *child : content->findChildren<QWidget *>()) {
        if (child->isVisible()
            && (qobject_cast<QAbstractButton *>(child) || qobject_cast<QAbstractSlider *>(child)
                || qobject_cast<QComboBox *>(child) || qobject_cast<QLabel *>(child)))
            controls.append(child);
    }
    return controls;
}

QRect globalRect(QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

class TestWindowSystem : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString storePath(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server with a window manager (run under support/desktop-session.sh)");
        QVERIFY2(!x11::property(rootWindow(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(),
                 "no window manager runs on this display");
        QVERIFY(m_dir.isValid());
    }

    // One run of the program in a process of its own, started by
    // framesStayPutOverRelaunches: it loads the store, waits for the
    // window manager, and saves at the end as quitting does.
    void relaunchOnce()
    {
        const QByteArray path = qgetenv(kStoredFramesVariable.constData());
        if (path.isEmpty())
            QSKIP("runs only as a relaunch of framesStayPutOverRelaunches");
        QFile stored(QString::fromLocal8Bit(path));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        ControllerFixture f(stored.readAll(), {}, realWindowSystem());
        stored.close();
        AppDelegate &c = launched(f);
        QTRY_VERIFY_WITH_TIMEOUT(settled(c), 10000);
        // Whatever correction the window manager's late answer brings is done.
        QTest::qWait(300);
        c.applicationWillTerminate();
        // The next run starts from what this one saved.
        QVERIFY(stored.remove() && QFile::copy(f.path, stored.fileName()));
    }

    void firstRunFramesAreWholeWindowFrames_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QRectF>("frame");
        QTest::newRow("VCR window") << 0 << QRectF(100, 420, 426, 364);
        QTest::newRow("document window") << 1 << QRectF(530, 205, 800, 306);
        QTest::newRow("teleprompter") << 2 << QRectF(100, 130, 1230, 70);
    }

    void firstRunFramesAreWholeWindowFrames()
    {
        QFETCH(int, window);
        QFETCH(QRectF, frame);
        ControllerFixture f({}, {}, realWindowSystem());
        AppDelegate &c = launched(f);
        QTRY_VERIFY_WITH_TIMEOUT(settled(c), 10000);
        QWidget *w = windowsOf(c).at(window);
        // The frame on screen, decorations included, is the described one,
        // and the program reads it back the same.
        QTRY_COMPARE(describedServerFrame(w), frame);
        QCOMPARE(frameOf(w), frame);
        // Decorations lie inside the frame: the content is smaller by them.
        QCOMPARE(w->size().grownBy(windowDecorations(w)), frame.size().toSize());
    }

    void firstRunWindowsLeaveEachOtherFree()
    {
        ControllerFixture f({}, {}, realWindowSystem());
        AppDelegate &c = launched(f);
        QTRY_VERIFY_WITH_TIMEOUT(settled(c), 10000);
        const QList<QWidget *> windows = windowsOf(c);
        for (qsizetype i = 0; i < windows.size(); ++i) {
            for (qsizetype j = i + 1; j < windows.size(); ++j) {
                QTRY_VERIFY2(
                    !serverFrame(windows[i]).intersects(serverFrame(windows[j])),
                    qPrintable(
                        QStringLiteral("%1 overlaps %2").arg(windows[i]->windowTitle(), windows[j]->windowTitle())));
            }
        }
    }

    void openDrawersShowTheirWholeContent_data()
    {
        QTest::addColumn<bool>("capture");
        QTest::newRow("capture drawer") << true;
        QTest::newRow("teleprompter drawer") << false;
    }

    void openDrawersShowTheirWholeContent()
    {
        QFETCH(bool, capture);
        ControllerFixture f({}, {}, realWindowSystem());
        AppDelegate &c = launched(f);
        QTRY_VERIFY_WITH_TIMEOUT(settled(c), 10000);
        DrawerWindow *drawer = capture ? c.devicePanel : c.teleControlPanel;
        QWidget *content = capture ? c.deviceView : c.teleControlView;
        if (capture)
            c.toggleVCRdrawer();
        else
            c.toggleTELEdrawer();
        finishSlide(drawer);
        QTRY_VERIFY(drawer->isVisible() && drawer->windowHandle()->isExposed());

        // Nothing of ours lies over any control of the open drawer: not the
        // VCR window it came out from, not the strip that floats above all.
        const QRect vcr = serverFrame(c.VCRWindow);
        const QRect strip = serverFrame(c.scrollDadWindow);
        const QRect document = serverFrame(c.textWindow);
        const QRegion shown = drawer->mask().isEmpty() ? QRegion(drawer->rect()) : drawer->mask();
        const QList<QWidget *> controls = controlsOf(content);
        QVERIFY(!controls.isEmpty());
        for (QWidget *control : controls) {
            const QRect rect = globalRect(control);
            const QString name = control->objectName();
            QVERIFY2(!rect.intersects(vcr), qPrintable(name + QStringLiteral(" lies behind the VCR window")));
            QVERIFY2(!rect.intersects(strip), qPrintable(name + QStringLiteral(" lies under the teleprompter")));
            QVERIFY2(!rect.intersects(document), qPrintable(name + QStringLiteral(" lies under the document")));
            QVERIFY2(QRegion(rect.translated(-drawer->pos())).subtracted(shown).isEmpty(),
                     qPrintable(name + QStringLiteral(" is masked away")));
        }
    }

    void framesStayPutWhenWindowsAreHiddenAndShown()
    {
        ControllerFixture f({}, {}, realWindowSystem());
        AppDelegate &c = launched(f);
        QTRY_VERIFY_WITH_TIMEOUT(settled(c), 10000);
        QList<QRect> before;
        for (QWidget *window : windowsOf(c))
            before.append(serverFrame(window));

        c.showVCRWindow();
        c.showTextWindow();
        c.showTeleprompter();
        QTRY_VERIFY(!c.VCRWindow->isVisible() && !c.textWindow->isVisible());
        c.reOpenAllClosedWindow();
        // Until the window manager has let the windows go and framed them
        // again, the old frames still stand and vanish under a check.
        QVERIFY(windowManagerCaughtUp());
        QTRY_VERIFY_WITH_TIMEOUT(settled(c), 10000);
        for (qsizetype i = 0; i < before.size(); ++i)
            QTRY_COMPARE(serverFrame(windowsOf(c).at(i)), before.at(i));
    }

    void framesStayPutOverRelaunches_data()
    {
        QTest::addColumn<QByteArray>("frames");
        QTest::newRow("first-run frames") << QByteArray("iVCR-x=100\niVCR-y=420\niVCR-w=426\niVCR-h=364\n"
                                                        "iDoc-x=530\niDoc-y=205\niDoc-w=800\niDoc-h=306\n"
                                                        "iTele-x=100\niTele-y=130\niTele-w=1230\niTele-h=70\n");
        QTest::newRow("larger, moved") << QByteArray("iVCR-x=700\niVCR-y=300\niVCR-w=640\niVCR-h=520\n"
                                                     "iDoc-x=40\niDoc-y=90\niDoc-w=600\niDoc-h=700\n"
                                                     "iTele-x=300\niTele-y=900\niTele-w=900\niTele-h=120\n");
    }

    // Each run is a process of its own, so it meets the window manager as a
    // launch does: with no decorations known yet.
    void framesStayPutOverRelaunches()
    {
        QFETCH(QByteArray, frames);
        const QString path = storePath(QStringLiteral("relaunch.conf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\nfirstTimeRunning=1\niIphone=1\n" + frames);
        file.close();

        const auto storedFrames = [&] {
            QList<qint64> values;
            Preferences store(path);
            for (SettingKey key : {SettingKey::VcrX, SettingKey::VcrY, SettingKey::VcrW, SettingKey::VcrH,
                                   SettingKey::DocX, SettingKey::DocY, SettingKey::DocW, SettingKey::DocH,
                                   SettingKey::TeleX, SettingKey::TeleY, SettingKey::TeleW, SettingKey::TeleH})
                values.append(store.integerForKey(key));
            return values;
        };
        const QList<qint64> first = storedFrames();
        for (int run = 1; run <= 3; ++run) {
            QProcess relaunch;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kStoredFramesVariable), path);
            relaunch.setProcessEnvironment(environment);
            relaunch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            relaunch.start(QCoreApplication::applicationFilePath(), {QStringLiteral("relaunchOnce")});
            QVERIFY(relaunch.waitForFinished(60000));
            QCOMPARE(relaunch.exitCode(), 0);
            QCOMPARE(storedFrames(), first);
        }
    }

    void teleprompterFloatsOnEveryDesktop()
    {
        ControllerFixture f({}, {}, realWindowSystem());
        AppDelegate &c = launched(f);
        QTRY_VERIFY_WITH_TIMEOUT(settled(c), 10000);

        const Qt::WindowFlags flags = c.scrollDadWindow->windowFlags();
        QVERIFY(flags & Qt::FramelessWindowHint);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::NoDropShadowWindowHint);
        QVERIFY(c.scrollDadWindow->testAttribute(Qt::WA_TranslucentBackground));

        // Openbox keeps a sticky window's state as "on every desktop"
        // rather than listing _NET_WM_STATE_STICKY, so the desktop is what
        // tells.
        const auto onEveryDesktop = [&] {
            return x11::property(c.scrollDadWindow, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL)
                   == std::vector<uint32_t>{0xFFFFFFFF};
        };
        QTRY_VERIFY(onEveryDesktop());
        QTRY_VERIFY(hasNetWmState(c.scrollDadWindow, "_NET_WM_STATE_ABOVE"));

        // Hidden and shown again at once, it keeps floating.
        c.showTeleprompter();
        c.showTeleprompter();
        QVERIFY(QTest::qWaitForWindowExposed(c.scrollDadWindow));
        // The window may still count as exposed from before the hide, and
        // the hints read now may be the ones the program has just written,
        // which the window manager wipes when it lets the window go. Once
        // it has the window again, nothing but the program changes them, so
        // waiting for them is safe.
        QVERIFY(windowManagerCaughtUp());
        QTRY_VERIFY(onEveryDesktop());
        QTRY_VERIFY(hasNetWmState(c.scrollDadWindow, "_NET_WM_STATE_ABOVE"));

        // A window manager that manages the window again after both were
        // laid on puts it on the current desktop only; shown again, the
        // strip takes every desktop back.
        c.showTeleprompter();
        c.showTeleprompter();
        QVERIFY(QTest::qWaitForWindowExposed(c.scrollDadWindow));
        QVERIFY(windowManagerCaughtUp());
        QTRY_VERIFY(onEveryDesktop());
        x11::askWindowManager(c.scrollDadWindow, "_NET_WM_DESKTOP", {0, 2, 0, 0, 0});
        // The window manager has moved it; only the program brings it back.
        QVERIFY(windowManagerCaughtUp());
        QTRY_VERIFY(onEveryDesktop());
    }

    // The VCR window ends up in front of the document window; the strip
    // floats above both, as its level says.
    void launchAndReopenLeaveTheVcrWindowFrontmost()
    {
        ControllerFixture f({}, {}, realWindowSystem());
        AppDelegate &c = launched(f);

        const auto checkOrder = [&] {
            QVERIFY(windowManagerCaughtUp());
            QTRY_VERIFY_WITH_TIMEOUT(settled(c), 10000);
            const auto position = [](QWidget *w) {
                const auto order = stacking();
                return std::find(order.begin(), order.end(), outerWindowOf(w)) - order.begin();
            };
            QTRY_VERIFY(position(c.VCRWindow) > position(c.textWindow));
            QTRY_VERIFY(position(c.scrollDadWindow) > position(c.VCRWindow));
        };

        checkOrder();
        c.VCRWindow->close();
        c.textWindow->close();
        c.scrollDadWindow->close();
        c.reOpenAllClosedWindow();
        checkOrder();
    }
};

QTEST_MAIN(TestWindowSystem)
#include "test_window_system.moc"
