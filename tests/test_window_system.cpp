// What needs a real X server: the teleprompter's window hints and the
// stacking order of the three windows.
#include "app/app_delegate.h"
#include "platform/preferences.h"
#include "platform/platform.h"
#include "support/test_platform.h"
#include "teleprompter/teleprompter_window.h"

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char *name)
{
    auto *reply = xcb_intern_atom_reply(connection(), xcb_intern_atom(connection(), 0, uint16_t(strlen(name)), name),
                                        nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

std::vector<uint32_t> windowProperty(QWidget *window, const char *name, xcb_atom_t type)
{
    auto *reply = xcb_get_property_reply(
        connection(), xcb_get_property(connection(), 0, xcb_window_t(window->winId()), atom(name), type, 0, 64),
        nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + reply->value_len);
    }
    free(reply);
    return values;
}

// The top-level X window (child of the root) holding a widget's window.
xcb_window_t frameOf(QWidget *window)
{
    xcb_window_t current = xcb_window_t(window->winId());
    for (;;) {
        auto *tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), current), nullptr);
        if (!tree)
            return current;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root)
            return current;
        current = parent;
    }
}

// Root children from bottom to top.
std::vector<xcb_window_t> stacking()
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    auto *tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), root), nullptr);
    std::vector<xcb_window_t> order(xcb_query_tree_children(tree),
                                    xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    free(tree);
    return order;
}

} // namespace

class TestWindowSystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under xvfb-run)");
    }

    void teleprompterFloatsOnEveryDesktop()
    {
        QTemporaryDir dir;
        Preferences store(dir.filePath(QStringLiteral("store.conf")));
        Platform platform = Platform::system();
        TestPlatform doubles;
        platform.alerts = std::move(doubles.platform.alerts);
        platform.runLoop = std::move(doubles.platform.runLoop);
        platform.sound = std::move(doubles.platform.sound);
        platform.dialogs = std::move(doubles.platform.dialogs);
        AppDelegate controller(platform, store);
        controller.awakeFromNib();
        controller.applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitForWindowExposed(controller.scrollDadWindow));

        const Qt::WindowFlags flags = controller.scrollDadWindow->windowFlags();
        QVERIFY(flags & Qt::FramelessWindowHint);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::NoDropShadowWindowHint);
        QVERIFY(controller.scrollDadWindow->testAttribute(Qt::WA_TranslucentBackground));

        const auto desktop = windowProperty(controller.scrollDadWindow, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
        QCOMPARE(desktop, std::vector<uint32_t>{0xFFFFFFFF});
        const auto states = windowProperty(controller.scrollDadWindow, "_NET_WM_STATE", XCB_ATOM_ATOM);
        QVERIFY(std::find(states.begin(), states.end(), atom("_NET_WM_STATE_STICKY")) != states.end());
        QVERIFY(std::find(states.begin(), states.end(), atom("_NET_WM_STATE_ABOVE")) != states.end());

        // Hidden and shown again, it keeps floating.
        controller.showTeleprompter();
        controller.showTeleprompter();
        QVERIFY(QTest::qWaitForWindowExposed(controller.scrollDadWindow));
        const auto again = windowProperty(controller.scrollDadWindow, "_NET_WM_STATE", XCB_ATOM_ATOM);
        QVERIFY(std::find(again.begin(), again.end(), atom("_NET_WM_STATE_STICKY")) != again.end());
    }

    void launchAndReopenLeaveTheVcrWindowFrontmost()
    {
        QTemporaryDir dir;
        Preferences store(dir.filePath(QStringLiteral("store.conf")));
        TestPlatform test;
        AppDelegate controller(test.platform, store);
        controller.awakeFromNib();

        const auto checkOrder = [&] {
            for (QWidget *w : {static_cast<QWidget *>(controller.textWindow),
                               static_cast<QWidget *>(controller.scrollDadWindow),
                               static_cast<QWidget *>(controller.VCRWindow)})
                QVERIFY(QTest::qWaitForWindowExposed(w));
            const auto order = stacking();
            const auto position = [&](QWidget *w) {
                return std::find(order.begin(), order.end(), frameOf(w)) - order.begin();
            };
            QVERIFY(position(controller.VCRWindow) > position(controller.textWindow));
            QVERIFY(position(controller.VCRWindow) > position(controller.scrollDadWindow));
        };

        controller.applicationDidFinishLaunching();
        checkOrder();
        controller.VCRWindow->close();
        controller.textWindow->close();
        controller.scrollDadWindow->close();
        controller.reOpenAllClosedWindow();
        checkOrder();
    }
};

QTEST_MAIN(TestWindowSystem)
#include "test_window_system.moc"
