// The demo tour: its confirmation, the steps of the one-second ticks and
// where it leaves the windows and scrolls.
#include "chrome/drawer_window.h"
#include "platform/window_frames.h"
#include "support/controller_fixture.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>
#include <chrono>

namespace {

// Frames the tour resets the three windows to. Their y counts upwards from the bottom of the
// screen, so the raised VCR window has y 620 where the default has 420.
const QRectF kVcrDefault(100, 420, 426, 364);
const QRectF kDocDefault(530, 205, 800, 306);
const QRectF kTeleDefault(100, 130, 1230, 70);

// Pending show and geometry events are handled here, so that a test reads settled frames
// afterwards.
void launch(AppDelegate &controller)
{
    controller.applicationDidFinishLaunching();
    QCoreApplication::processEvents();
}

// Runs every frame change still under way to its end.
void finishAnimations(AppDelegate &c)
{
    // Setting the current time to the full duration makes a QVariantAnimation deliver its end
    // value at once, so no test waits in real time. The lookup by object name leaves a window's
    // other animations alone.
    for (QWidget *window : {static_cast<QWidget *>(c.VCRWindow), static_cast<QWidget *>(c.scrollDadWindow)})
        for (QVariantAnimation *animation :
             window->findChildren<QVariantAnimation *>(QString(AppDelegate::kDemoFrameAnimationName)))
            animation->setCurrentTime(animation->duration());
    // A drawer may have no slide, hence the null check. The events processed afterwards let the
    // effects of the finished animations settle before the caller looks at frames or visibility.
    for (DrawerWindow *drawer : {c.devicePanel, c.teleControlPanel})
        if (QVariantAnimation *slide = drawer->slide)
            slide->setCurrentTime(slide->duration());
    QCoreApplication::processEvents();
}

// Ticks as the timer would deliver them, letting each step's animations end.
// Starts the tour and holds its one-second timer back, so that only the
// test's own ticks count, however slowly the test runs (under the
// sanitizers, say).
void startDemoSteppedByHand(AppDelegate &c)
{
    // The callers queue no alert answer, and that starts the tour. A queued second-button answer
    // would cancel it and leave no timer to hold back.
    c.enterDemoMode();
    for (QTimer *timer : c.findChildren<QTimer *>(QString(AppDelegate::kDemoTimerName), Qt::FindDirectChildrenOnly))
        timer->setInterval(std::chrono::hours(24));
}

// Calls the timer's handler directly. The count starts at 0, so call n carries out step n - 1:
// tick(c, 11) on a fresh tour ends with step 10. Finishing the animations after each call lets the
// next step begin from settled frames and drawers.
void tick(AppDelegate &c, int times)
{
    for (int i = 0; i < times; ++i) {
        c.startDemoTimer();
        finishAnimations(c);
    }
}

// The font size refreshFont gives for the view's current height.
double fittedPointSize(const scrollView *view)
{
    // The text takes 80 percent of the height, converted from pixels to points. A view 70 high at
    // 96 dpi gives 56 pixels, which is 42 points.
    return 0.8 * view->height() * 72.0 / view->logicalDpiY();
}

// The offscreen window system keeps a window's decoration on the screen,
// so a frame reaching above the top lands up to two points lower.
bool nearFrame(const QRectF &actual, const QRectF &expected)
{
    // The callers wrap the result in QVERIFY, which prints no values, so the two frames are logged
    // here. The message also appears for a difference that the tolerance below accepts.
    if (actual != expected)
        qWarning() << "frame" << actual << "expected" << expected;
    // Only y has a tolerance, and only downwards: for an expected y of 620, values from 618 to 620
    // pass, while 617 and 621 fail.
    return actual.x() == expected.x() && actual.size() == expected.size() && actual.y() <= expected.y()
           && actual.y() >= expected.y() - 2;
}

// A file that cannot be opened reads as empty, so a store that exists neither before nor after an
// action compares as unchanged.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test builds its own controller, starts the tour and drives it by calling the timer's
// handler, then reads the controller's windows, drawers and scrolls. The table-driven tests replay
// the tour from its beginning for every row, so a row does not depend on the one before it.
class TestDemoMode : public QObject
{
    Q_OBJECT

private slots:
    void cancelChangesNothing()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        launch(c);
        // A marker value: starting the tour sets the count to 0, so finding 7 afterwards shows
        // that the start was not reached.
        c.demoCount = 7;
        const QRectF vcr = frameOf(c.VCRWindow);
        const QByteArray before = fileContents(f.path);
        // The answer has to be queued before enterDemoMode asks for it. The second button is
        // "Cancel", as the button list checked below confirms.
        f.test.alerts->answers.push_back({kAlertSecondButtonReturn, false});

        c.enterDemoMode();

        const AlertRequest &alert = f.test.alerts->shown.last();
        QCOMPARE(alert.messageText, QStringLiteral("A Short Demo"));
        QCOMPARE(alert.buttons, (QStringList{"Start", "Cancel"}));
        QVERIFY(alert.informativeText.startsWith("You are to enter a short demo,"));
        QVERIFY(alert.informativeText.endsWith("all scrolling will keep running after the demo.\n"));
        QVERIFY(!c.demoRunning());
        QCOMPARE(c.demoCount, 7);
        QCOMPARE(fileContents(f.path), before);
        QCOMPARE(frameOf(c.VCRWindow), vcr);
        // The first step would start the roll, so a missing timer shows that no step ran.
        QVERIFY(!c.scrollTimer);
    }

    // The timer keeps its real interval in this test, because the interval is what it checks. The
    // count is therefore not compared after the five ticks by hand, as a slow run could add one of
    // the timer's own.
    void startRunsOneSecondTimerAndRestarts()
    {
        ControllerFixture f;
        AppDelegate &c = *f.controller;
        launch(c);
        c.enterDemoMode();
        QVERIFY(c.demoRunning());
        QCOMPARE(c.demoCount, 0);
        const auto timers = [&c] {
            return c.findChildren<QTimer *>(QString(AppDelegate::kDemoTimerName), Qt::FindDirectChildrenOnly);
        };
        QCOMPARE(timers().size(), 1);
        QCOMPARE(timers().first()->interval(), 1000);
        QVERIFY(!timers().first()->isSingleShot());
        // Nothing happens before the first tick.
        QVERIFY(!c.scrollTimer);

        tick(c, 5);
        c.enterDemoMode(); // a second "Start" begins the tour again
        QCOMPARE(c.demoCount, 0);
        // Checked before any events are processed: a second timer left beside the first would
        // advance the tour twice a second.
        QCOMPARE(timers().size(), 1);
        QVERIFY(c.demoRunning());
    }

    // The number that opens a row's name is the step last carried out, and the ticks column is one
    // higher. Steps without a row leave gaps in the numbering. An invalid QColor stands for the
    // colour the teleprompter had before the tour.
    void stateAfterTicks_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<bool>("captureOut");
        QTest::addColumn<bool>("teleOut");
        QTest::addColumn<bool>("documentShown");
        QTest::addColumn<bool>("vcrShown");
        QTest::addColumn<QRectF>("vcrFrame");
        QTest::addColumn<QRectF>("teleFrame");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("rolling");

        const QRectF raisedVcr(100, 620, 426, 364);
        const QRectF tallTele(100, 130, 1230, 400);
        // Only the size of the screen's geometry is used, with the origin set to 0, 0.
        const QRectF screen = QRectF(QPointF(0, 0), QGuiApplication::primaryScreen()->geometry().size());
        QTest::newRow("0: defaults, both scrolls")
            << 1 << false << false << true << true << kVcrDefault << kTeleDefault << QColor() << true;
        QTest::newRow("1: pause") << 2 << false << false << true << true << kVcrDefault << kTeleDefault << QColor()
                                  << true;
        QTest::newRow("2: capture drawer out")
            << 3 << true << false << true << true << kVcrDefault << kTeleDefault << QColor() << true;
        QTest::newRow("3: teleprompter drawer out")
            << 4 << true << true << true << true << kVcrDefault << kTeleDefault << QColor() << true;
        // The drawers go back in the reverse order of their coming out, so the capture drawer is
        // still out in this row.
        QTest::newRow("6: teleprompter drawer back")
            << 7 << true << false << true << true << kVcrDefault << kTeleDefault << QColor() << true;
        QTest::newRow("7: capture drawer back")
            << 8 << false << false << true << true << kVcrDefault << kTeleDefault << QColor() << true;
        QTest::newRow("9: document ordered out")
            << 10 << false << false << false << true << kVcrDefault << kTeleDefault << QColor() << true;
        QTest::newRow("10: VCR raised") << 11 << false << false << false << true << raisedVcr << kTeleDefault
                                        << QColor() << true;
        QTest::newRow("12: taller teleprompter in red")
            << 13 << false << false << false << true << raisedVcr << tallTele << QColor(Qt::red) << true;
        QTest::newRow("16: white") << 17 << false << false << false << true << raisedVcr << tallTele
                                   << QColor(Qt::white) << true;
        // The VCR window is hidden by now but keeps its raised frame, so the expected frame stays
        // raisedVcr although vcrShown is false.
        QTest::newRow("21: full screen in yellow, roll stopped")
            << 22 << false << false << false << false << raisedVcr << screen << QColor(Qt::yellow) << false;
        QTest::newRow("24: pause") << 25 << false << false << false << false << raisedVcr << screen
                                   << QColor(Qt::yellow) << false;
    }

    void stateAfterTicks()
    {
        QFETCH(int, ticks);
        QFETCH(bool, captureOut);
        QFETCH(bool, teleOut);
        QFETCH(bool, documentShown);
        QFETCH(bool, vcrShown);
        QFETCH(QRectF, vcrFrame);
        QFETCH(QRectF, teleFrame);
        QFETCH(QColor, color);
        QFETCH(bool, rolling);

        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        launch(c);
        // Read before the first tick, since rows with an invalid colour are compared with it.
        const QColor defaultColor = c.myScroll->useColor();
        startDemoSteppedByHand(c);
        tick(c, ticks);

        QCOMPARE(c.demoCount, ticks);
        // Holds for each row because the largest has 25 ticks and the tour ends with the 26th.
        QVERIFY(c.demoRunning());
        QCOMPARE(c.vcrDrawerOpen, captureOut);
        QCOMPARE(c.teleDrawerOpen, teleOut);
        QCOMPARE(c.textWindow->isVisible(), documentShown);
        QCOMPARE(c.VCRWindow->isVisible(), vcrShown);
        QVERIFY(c.scrollDadWindow->isVisible());
        QVERIFY(nearFrame(frameOf(c.VCRWindow), vcrFrame));
        QVERIFY(nearFrame(frameOf(c.scrollDadWindow), teleFrame));
        QCOMPARE(c.myScroll->useColor(), color.isValid() ? color : defaultColor);
        QCOMPARE(bool(c.scrollTimer), rolling);
        // The teleprompter's own scroll keeps its timer in the last rows too, where the roll of
        // the document has stopped.
        QVERIFY(c.myScroll->hasTimer());
        // Each redraw fits the font to the teleprompter's height at that moment.
        QVERIFY(qAbs(c.myScroll->useFont().pointSizeF() - fittedPointSize(c.myScroll)) < 0.01);
        if (ticks >= 22)
            QCOMPARE(c.scrollDadWindow->backgroundColor(), QColor::fromRgbF(1, 1, 1, 0.1f));
    }

    void raisedVcrFrameIsAnimatedTo()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        launch(c);
        startDemoSteppedByHand(c);
        tick(c, 10);
        // The eleventh tick is made without finishAnimations, so that the animation can be
        // examined before it reaches its end. The size check below also requires that the earlier
        // steps left no frame animation behind.
        c.startDemoTimer();
        const auto animations =
            c.VCRWindow->findChildren<QVariantAnimation *>(QString(AppDelegate::kDemoFrameAnimationName));
        QCOMPARE(animations.size(), 1);
        QCOMPARE(animations.first()->startValue().toRectF(), kVcrDefault);
        QCOMPARE(animations.first()->endValue().toRectF(), QRectF(100, 620, 426, 364));
    }

    void fontsOfTheTour_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("family");

        ControllerFixture f;
        // myFont0 is optional; when it is unset, the font the view already uses is the expected
        // one.
        const QFont defaultFont = f.controller->myFont0.value_or(f.controller->myScroll->useFont());
        QTest::newRow("12: the teleprompter font") << 13 << defaultFont.family();
        QTest::newRow("16: the system font") << 17 << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }

    void fontsOfTheTour()
    {
        QFETCH(int, ticks);
        QFETCH(QString, family);

        ControllerFixture f;
        AppDelegate &c = *f.controller;
        launch(c);
        startDemoSteppedByHand(c);
        tick(c, ticks);
        // Only the family is compared, because the point size follows the teleprompter's height.
        QCOMPARE(c.myScroll->useFont().family(), family);
    }

    // The tour toggles the drawers instead of setting them, so starting with both out inverts the
    // states expected in stateAfterTicks: in after steps 2 and 3, out again after steps 6 and 7.
    void drawersAlreadyOutSlideInThenOut()
    {
        ControllerFixture f; // the VCR window at its default size: the reset causes no resize
        AppDelegate &c = *f.controller;
        launch(c);
        c.toggleVCRdrawer();
        c.toggleTELEdrawer();
        finishAnimations(c);
        startDemoSteppedByHand(c);

        tick(c, 1);
        QVERIFY(c.vcrDrawerOpen && c.teleDrawerOpen);
        tick(c, 2);
        QVERIFY(!c.vcrDrawerOpen);
        tick(c, 1);
        QVERIFY(!c.teleDrawerOpen);
        // The panels are hidden only at the end of their slide, which is why each tick runs the
        // slides to their end.
        QVERIFY(!c.devicePanel->isVisible() && !c.teleControlPanel->isVisible());
        tick(c, 4);
        QVERIFY(c.vcrDrawerOpen && c.teleDrawerOpen);
        QVERIFY(c.devicePanel->isVisible() && c.teleControlPanel->isVisible());
    }

    void endsWithDefaultsAndBothScrolls_data()
    {
        QTest::addColumn<bool>("rollingAtStart");
        QTest::newRow("roll stopped at start") << false;
        // The first step's toggle stops it; it still runs at the end.
        QTest::newRow("roll running at start") << true;
    }

    void endsWithDefaultsAndBothScrolls()
    {
        QFETCH(bool, rollingAtStart);

        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        launch(c);
        const QColor defaultColor = c.myScroll->useColor();
        if (rollingAtStart)
            c.verticalScroll();
        startDemoSteppedByHand(c);

        // The tour has steps 0 to 25. After 25 ticks the last one is still to come, and the 26th
        // both restores the defaults and stops the timer.
        tick(c, 25);
        QVERIFY(c.demoRunning());
        tick(c, 1);

        QCOMPARE(c.demoCount, 26);
        QVERIFY(!c.demoRunning());
        QVERIFY(c.textWindow->isVisible() && c.VCRWindow->isVisible() && c.scrollDadWindow->isVisible());
        // The final frames are compared exactly, without the tolerance of nearFrame.
        QCOMPARE(frameOf(c.VCRWindow), kVcrDefault);
        QCOMPARE(frameOf(c.textWindow), kDocDefault);
        QCOMPARE(frameOf(c.scrollDadWindow), kTeleDefault);
        QVERIFY(c.scrollTimer);
        QCOMPARE(c.myScroll->state(), scrollView::State::Moving);
        QCOMPARE(c.myScroll->useColor(), defaultColor);
        QCOMPARE(c.scrollDadWindow->backgroundColor(), QColor::fromRgbF(1, 1, 1, 0.2f));
        QVERIFY(!c.vcrDrawerOpen && !c.teleDrawerOpen);

        // The stopped timer is gone once the event loop has run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // This search covers nested children as well, unlike the direct-only one used elsewhere,
        // so a timer moved to another parent below the controller would still be found.
        QVERIFY(c.findChildren<QTimer *>(QString(AppDelegate::kDemoTimerName)).isEmpty());
    }
};

// Generates a main function that creates the application object and runs the private slots,
// pairing each table-driven test with the slot of the same name ending in _data.
QTEST_MAIN(TestDemoMode)
#include "test_demo_mode.moc"
