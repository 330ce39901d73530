// The strip under a real pointer and beside the full-screen prompter output,
// on a desktop with a window manager (tests/support/desktop-session.sh, once
// with openbox and once with xfwm4). Input comes through the X server as a
// user's mouse and keyboard give it; frames, focus and what is mapped are
// read from the X server.
#include "app/app_delegate.h"
#include "document/my_doc_view.h"
#include "platform/platform.h"
#include "support/controller_fixture.h"
#include "support/x11_input.h"
#include "support/x11_probe.h"
#include "teleprompter/prompter_output_state.h"
#include "teleprompter/prompter_output_window.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QCursor>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using namespace x11;

namespace {

// A later run with every window in a place of its own on the left half of
// a 1920 × 1080 screen but the VCR window, away from each other's edges
// and the screen's, so a window manager has nothing to snap a moved strip to.
const QByteArray kStore = "[General]\nfirstTimeRunning=1\nfirstTime=1\niTip=1\niIphone=1\n"
                          "iVCR-x=1300\niVCR-y=500\niVCR-w=500\niVCR-h=400\n"
                          "iDoc-x=60\niDoc-y=500\niDoc-w=700\niDoc-h=300\n"
                          "iTele-x=300\niTele-y=200\niTele-w=600\niTele-h=70\n";

// The program launched on the desktop with the real window hints.
struct Launched {
    Launched()
        : f(kStore, {}, realWindowHints())
        , c(*f.controller)
        , strip(c.scrollDadWindow)
    {
        f.test.devices->lists = [] { return DeviceLists{}; };
        c.applicationDidFinishLaunching();
    }

    static Platform realWindowHints()
    {
        Platform desktop;
        desktop.windowHints = std::make_unique<X11WindowHints>();
        return desktop;
    }

    // Its windows mapped and framed by the window manager, the strip at rest
    // (its frame then in stripFrame); false when they do not get there.
    bool settle()
    {
        const auto exposed = [this] {
            for (QWidget *window : {static_cast<QWidget *>(c.VCRWindow), static_cast<QWidget *>(c.textWindow), strip}) {
                if (!window->windowHandle() || !window->windowHandle()->isExposed())
                    return false;
            }
            return true;
        };
        const auto framed = [this] { return windowManagerCaughtUp() && serverFrame(strip).size() == strip->size(); };
        if (!QTest::qWaitFor(exposed, 10000) || !QTest::qWaitFor(framed, 5000))
            return false;
        stripFrame = serverFrame(strip);
        return true;
    }

    ControllerFixture f;
    AppDelegate &c;
    QWidget *strip;
    QRect stripFrame;
};

// Counts the releases of the left button the view was given.
class Releases : public QObject
{
public:
    explicit Releases(QWidget *view) { view->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            ++count;
        return false;
    }
};

// The pointer goes from `from` to `to` in even steps, `after` apart, as a hand moves it.
void glide(QPoint from, QPoint to, int steps, std::chrono::milliseconds after)
{
    for (int i = 1; i <= steps; ++i)
        movePointer(from + (to - from) * i / steps, after);
}

} // namespace

class TestStripOnDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server with a window manager (run under tests/support/desktop-session.sh)");
        QVERIFY2(!x11::property(rootWindow(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(),
                 "no window manager runs on this display");
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
    }

    void quickPressesLeaveNoMoveBehind_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<QPoint>("travel"); // with the button down, in no time
        // What automation and remote-control tools send: no time between the two.
        QTest::newRow("press and release at once") << 0 << QPoint();
        QTest::newRow("a 150 ms click") << 150 << QPoint();
        // Released before the program has seen the pointer travel: moved by
        // the flick, as by any drag, and no further.
        QTest::newRow("a flick past the drag distance, at once") << 0 << QPoint(40, -30);
    }

    // A click gives the strip the keyboard and moves nothing; a flick moves it
    // by the flick. Either way no move is left running and the strip does not
    // follow the pointer afterwards.
    void quickPressesLeaveNoMoveBehind()
    {
        QFETCH(int, heldMs);
        QFETCH(QPoint, travel);
        Launched launched;
        QVERIFY(launched.settle());
        QWidget *strip = launched.strip;
        const QRect before = launched.stripFrame;

        Releases releases(launched.c.myScroll);
        const QPoint at = before.center();
        movePointer(at);
        pressButton();
        if (!travel.isNull())
            glide(at, at + travel, 3, 0ms);
        releaseButton(std::chrono::milliseconds(heldMs));
        QTRY_COMPARE(releases.count, 1);
        QTRY_VERIFY(launched.c.myScroll->hasFocus());
        QTRY_COMPARE(inputFocus(), xcb_window_t(strip->winId()));

        const QRect after = before.translated(travel);
        QTRY_COMPARE(serverFrame(strip), after);
        QVERIFY(windowManagerCaughtUp());
        QVERIFY2(!pointerGrabbed(), "a move was left running");
        QCOMPARE(serverFrame(strip), after);

        // The pointer goes on elsewhere; the strip stays.
        const QPoint away = at + QPoint(260, -340);
        glide(at + travel, away, 12, 10ms);
        QTRY_COMPARE(QCursor::pos(), away);
        QVERIFY(windowManagerCaughtUp());
        QCOMPARE(serverFrame(strip), after);
        QVERIFY(!pointerGrabbed());
        QCOMPARE(inputFocus(), xcb_window_t(strip->winId()));
    }

    // Pressed, dragged past the platform's drag distance and released, the
    // strip has moved by the whole drag: the point pressed stays under the
    // pointer. Then the move is over.
    void dragMovesTheStripByTheDrag()
    {
        Launched launched;
        QVERIFY(launched.settle());
        QWidget *strip = launched.strip;
        const QRect before = launched.stripFrame;

        const QPoint at = before.center();
        const QPoint drag(143, -117);
        movePointer(at);
        pressButton();
        // Within the drag distance nothing moves.
        const int distance = QGuiApplication::styleHints()->startDragDistance();
        const QPoint within(distance / 2 - 1, -(distance / 2 - 1));
        glide(at, at + within, 2, 10ms);
        QTRY_COMPARE(QCursor::pos(), at + within);
        QVERIFY(windowManagerCaughtUp());
        QCOMPARE(serverFrame(strip), before);

        // Past it, the strip is taken along, the point pressed under the
        // pointer, once the window manager has the move: the hand keeps
        // moving a little until then, however long the program takes.
        QPoint hand = at + drag / 5;
        glide(at + within, hand, 3, 10ms);
        const auto followsTheHand = [&] {
            if (serverFrame(strip).topLeft() == before.topLeft() + hand - at)
                return true;
            hand += QPoint(1, -1);
            movePointer(hand, 10ms);
            return false;
        };
        QVERIFY(QTest::qWaitFor(followsTheHand, 10000));
        glide(hand, at + drag, 16, 10ms);
        releaseButton(20ms);
        QTRY_COMPARE(serverFrame(strip).topLeft(), before.topLeft() + drag);
        QCOMPARE(serverFrame(strip).size(), before.size());

        // Released, it follows the pointer no further.
        glide(at + drag, at + drag + QPoint(-200, 150), 10, 10ms);
        QTRY_COMPARE(QCursor::pos(), at + drag + QPoint(-200, 150));
        QVERIFY(windowManagerCaughtUp());
        QVERIFY(!pointerGrabbed());
        QCOMPARE(serverFrame(strip).topLeft(), before.topLeft() + drag);
    }

    void stripMakesWayForTheFullScreenOutput_data()
    {
        QTest::addColumn<QString>("leave"); // "escape" or "close"
        QTest::addColumn<bool>("userHidStrip");

        QTest::newRow("Escape: back when the output leaves full screen") << "escape" << false;
        QTest::newRow("closed: back when the output closes") << "close" << false;
        QTest::newRow("hidden by the user: stays hidden") << "close" << true;
    }

    // While the output fills the strip's screen, the strip is not on screen
    // and the output has the keyboard (Escape, typed, reaches it); once the
    // output leaves full screen or closes, the strip is back where it was.
    void stripMakesWayForTheFullScreenOutput()
    {
        QFETCH(QString, leave);
        QFETCH(bool, userHidStrip);

        Launched launched;
        QVERIFY(launched.settle());
        AppDelegate &c = launched.c;
        QWidget *strip = launched.strip;
        const QRect before = launched.stripFrame;
        const xcb_window_t stripWindow = xcb_window_t(strip->winId());
        if (userHidStrip) {
            c.showTeleprompter();
            QTRY_VERIFY(!viewable(stripWindow));
        }
        c.documentView->setPlainText(QStringLiteral("The script, large on the prompter's monitor.\n").repeated(20));

        c.openPrompterOutput();
        PrompterOutputWindow *output = launched.f.prompterOutput().window;
        QVERIFY(output);
        const xcb_window_t outputWindow = xcb_window_t(output->winId());
        QScreen *filled = QGuiApplication::primaryScreen();
        QTRY_VERIFY(output->isExposed());
        QTRY_COMPARE(serverFrame(outputWindow), filled->geometry());
        QTRY_COMPARE(inputFocus(), outputWindow);
        QVERIFY(windowManagerCaughtUp());
        QVERIFY2(!viewable(stripWindow), "the strip is on screen over the output");
        QVERIFY(!strip->isVisible());
        QCOMPARE(inputFocus(), outputWindow);
        QCOMPARE(QGuiApplication::focusWindow(), output);

        if (leave == QLatin1String("escape")) {
            tapKey(0xff1b); // XK_Escape
            QTRY_VERIFY(!(output->windowStates() & Qt::WindowFullScreen));
            QTRY_VERIFY(serverFrame(outputWindow).width() < filled->geometry().width());
        } else {
            askWindowManager(outputWindow, "_NET_CLOSE_WINDOW", {0, 2, 0, 0, 0});
            QTRY_VERIFY(!launched.f.prompterOutput().window);
        }
        const bool back = !userHidStrip;
        QTRY_COMPARE(strip->isVisible(), back);
        QTRY_COMPARE(viewable(stripWindow), back);
        QVERIFY(windowManagerCaughtUp());
        QCOMPARE(viewable(stripWindow), back);
        if (back)
            QCOMPARE(serverFrame(strip), before);
        // Shown again, the strip leaves the keyboard to the output.
        if (leave == QLatin1String("escape")) {
            QCOMPARE(inputFocus(), outputWindow);
            QCOMPARE(QGuiApplication::focusWindow(), output);
        }
    }
};

QTEST_MAIN(TestStripOnDesktop)
#include "test_strip_on_desktop.moc"
