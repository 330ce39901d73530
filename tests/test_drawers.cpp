// The drawers of the VCR window: their frames, the slides and the snap back.
#include "chrome/drawer_frames.h"
#include "chrome/drawer_window.h"
#include "platform/window_frames.h"
#include "support/controller_fixture.h"

#include <QMainWindow>
#include <QTest>
#include <QVariantAnimation>

namespace {

// Runs a drawer's slide to its end without waiting for it.
void finishSlide(DrawerWindow *drawer)
{
    // A drawer may have no slide, as when it was never toggled, and then nothing happens. Setting
    // the time to the full duration also stops the animation, so whatever is tied to its end runs
    // before this returns.
    if (QVariantAnimation *slide = drawer->slide)
        slide->setCurrentTime(slide->duration());
}

QRectF frame(DrawerWindow *drawer)
{
    return frameOf(drawer);
}

// Gives the VCR window a frame and lets the window system settle it.
void moveVcrWindow(AppDelegate &controller, const QRectF &frame)
{
    setFrame(controller.VCRWindow, frame);
    QCoreApplication::processEvents();
}

// Shows the windows and lets the window system settle their frames.
void launch(AppDelegate &controller)
{
    controller.applicationDidFinishLaunching();
    QCoreApplication::processEvents();
}

} // namespace

// Each test builds its own ControllerFixture, so open flags and frames don't carry over between
// tests. devicePanel is the capture drawer, which slides along x; teleControlPanel is the
// teleprompter drawer, which slides along y.
class TestDrawers : public QObject
{
    Q_OBJECT

private slots:
    void framesFollowTheVcrWindow_data()
    {
        QTest::addColumn<QRectF>("vcr");
        QTest::addColumn<QRectF>("captureClosed");
        QTest::addColumn<QRectF>("captureOpen");
        QTest::addColumn<QRectF>("teleClosed");
        QTest::addColumn<QRectF>("teleOpen");

        // Capture drawer: the VCR's right edge is 100 + 426 = 526, the open x; closed lies 400
        // less, at 126. Its y is 420 + 364 - 270 = 514. Teleprompter: it keeps the VCR's x, with y
        // at 420 + 100 = 520 closed and 420 - 240 = 180 open.
        QTest::newRow("default VCR frame")
            << QRectF(100, 420, 426, 364) << QRectF(126, 514, 374, 240) << QRectF(526, 514, 374, 240)
            << QRectF(100, 520, 426, 240) << QRectF(100, 180, 426, 240);
        // A different height shows what the capture drawer's y hangs on: 250 + 480 - 270 = 460. An
        // offset of 94 from the VCR's y would fit the first row but not this one. The drawers keep
        // their own size while the VCR window grows.
        QTest::newRow("larger and moved")
            << QRectF(300, 250, 640, 480) << QRectF(540, 460, 374, 240) << QRectF(940, 460, 374, 240)
            << QRectF(300, 350, 426, 240) << QRectF(300, 10, 426, 240);
    }

    void framesFollowTheVcrWindow()
    {
        QFETCH(QRectF, vcr);
        QFETCH(QRectF, captureClosed);
        QFETCH(QRectF, captureOpen);
        QFETCH(QRectF, teleClosed);
        QFETCH(QRectF, teleOpen);

        QCOMPARE(captureDrawerFrames(vcr).closed, captureClosed);
        QCOMPARE(captureDrawerFrames(vcr).open, captureOpen);
        QCOMPARE(teleprompterDrawerFrames(vcr).closed, teleClosed);
        QCOMPARE(teleprompterDrawerFrames(vcr).open, teleOpen);

        // The same through the live windows and the geometry helper.
        ControllerFixture f;
        AppDelegate &c = *f.controller;
        launch(c);
        // The window is moved before the toggles because a change of size shuts the drawers again.
        moveVcrWindow(c, vcr);
        QCOMPARE(frame(c.devicePanel), captureClosed);
        QCOMPARE(frame(c.teleControlPanel), teleClosed);
        c.toggleVCRdrawer();
        c.toggleTELEdrawer();
        finishSlide(c.devicePanel);
        finishSlide(c.teleControlPanel);
        QCOMPARE(frame(c.devicePanel), captureOpen);
        QCOMPARE(frame(c.teleControlPanel), teleOpen);
    }

    void drawersStartClosedAndHidden()
    {
        ControllerFixture f;
        AppDelegate &c = *f.controller;
        launch(c);
        QVERIFY(!c.vcrDrawerOpen && !c.teleDrawerOpen);
        QCOMPARE(c.devicePanel->parentWidget(), c.VCRWindow);
        QVERIFY(c.devicePanel->windowFlags() & Qt::FramelessWindowHint);
        // Wholly behind the VCR window, so not mapped.
        QVERIFY(!c.devicePanel->isVisible());
        QVERIFY(!c.teleControlPanel->isVisible());
    }

    void togglesSlideOutAndBack_data()
    {
        // Toggles are applied in order; the two flags give the state expected after the last one.
        QTest::addColumn<QStringList>("toggles");
        QTest::addColumn<bool>("captureOpen");
        QTest::addColumn<bool>("teleOpen");

        QTest::newRow("first toggle opens") << QStringList{"capture"} << true << false;
        QTest::newRow("second toggle closes") << QStringList{"capture", "capture"} << false << false;
        QTest::newRow("teleprompter alone") << QStringList{"tele"} << false << true;
        // Two capture toggles cancel out, and the single teleprompter toggle between them must
        // survive.
        QTest::newRow("one never touches the other") << QStringList{"capture", "tele", "capture"} << false << true;
        QTest::newRow("both out") << QStringList{"tele", "capture"} << true << true;
    }

    void togglesSlideOutAndBack()
    {
        QFETCH(QStringList, toggles);
        QFETCH(bool, captureOpen);
        QFETCH(bool, teleOpen);

        ControllerFixture f;
        AppDelegate &c = *f.controller;
        launch(c);
        const QRectF vcr = frameOf(c.VCRWindow);
        for (const QString &toggle : toggles) {
            if (toggle == QLatin1String("capture"))
                c.toggleVCRdrawer();
            else
                c.toggleTELEdrawer();
            // Both slides are finished after every toggle, so the next one starts from a drawer at
            // rest. For a drawer not yet toggled this does nothing.
            finishSlide(c.devicePanel);
            finishSlide(c.teleControlPanel);
        }
        QCOMPARE(c.vcrDrawerOpen, captureOpen);
        QCOMPARE(c.teleDrawerOpen, teleOpen);
        // The expected frames come from the same functions whose figures framesFollowTheVcrWindow
        // pins down, so this checks which frame was chosen.
        QCOMPARE(frame(c.devicePanel), captureOpen ? captureDrawerFrames(vcr).open : captureDrawerFrames(vcr).closed);
        QCOMPARE(frame(c.teleControlPanel),
                 teleOpen ? teleprompterDrawerFrames(vcr).open : teleprompterDrawerFrames(vcr).closed);
        // A drawer that has slid back must be hidden again, not merely placed behind the window.
        QCOMPARE(c.devicePanel->isVisible(), captureOpen);
        QCOMPARE(c.teleControlPanel->isVisible(), teleOpen);
    }

    void aSlideTakesOneSecondFromTheComputedFrame()
    {
        ControllerFixture f;
        AppDelegate &c = *f.controller;
        launch(c);
        const DrawerFrames frames = captureDrawerFrames(frameOf(c.VCRWindow));

        c.toggleVCRdrawer();
        QVERIFY(c.vcrDrawerOpen); // flipped when the slide starts
        QVariantAnimation *slide = c.devicePanel->slide;
        QVERIFY(slide);
        QCOMPARE(slide->duration(), 1000);
        // Starting the slide must not move the drawer yet.
        QCOMPARE(frame(c.devicePanel), frames.closed);
        // The time is set by hand, so the test doesn't wait. The checks below ask only for an x
        // strictly between both ends, not for the exact middle, so the easing curve may change.
        slide->setCurrentTime(500);
        const QRectF halfway = frame(c.devicePanel);
        QVERIFY(halfway.x() > frames.closed.x() && halfway.x() < frames.open.x());
        QCOMPARE(halfway.y(), frames.closed.y());
        // Half out: only the part beyond the VCR window shows.
        QVERIFY(c.devicePanel->isVisible());
        QVERIFY(!c.devicePanel->mask().isEmpty());
        // The mask must be narrower than the drawer, or the half still behind the VCR window would
        // show too.
        QVERIFY(c.devicePanel->mask().boundingRect().width() < c.devicePanel->width());

        // Toggled back mid-slide: the new slide starts from the open frame.
        c.toggleVCRdrawer();
        QVERIFY(!c.vcrDrawerOpen);
        // The second slide doesn't continue from the halfway position: the drawer jumps to the
        // open frame first. finishSlide below reads the slide from the drawer again, so it acts on
        // the new one and not on the local pointer.
        QCOMPARE(frame(c.devicePanel), frames.open);
        finishSlide(c.devicePanel);
        QCOMPARE(frame(c.devicePanel), frames.closed);
        QVERIFY(!c.devicePanel->isVisible());
    }

    void resizeSnapsBothBackAndClearsTheFlags()
    {
        ControllerFixture f;
        AppDelegate &c = *f.controller;
        launch(c);
        c.toggleVCRdrawer();
        c.toggleTELEdrawer();
        finishSlide(c.devicePanel);
        // One drawer is at rest in the open position and the other is 300 ms into its slide, so
        // the resize has to handle both cases.
        c.teleControlPanel->slide->setCurrentTime(300); // still sliding

        const QRectF larger(100, 380, 520, 404);
        moveVcrWindow(c, larger);
        QVERIFY(!c.vcrDrawerOpen);
        QVERIFY(!c.teleDrawerOpen);
        // For this frame the closed capture drawer lies at x = 100 + 520 - 400 = 220.
        QCOMPARE(frame(c.devicePanel), captureDrawerFrames(larger).closed);
        QCOMPARE(frame(c.teleControlPanel), teleprompterDrawerFrames(larger).closed);
        // The snap ends the slide.
        QVERIFY(!c.teleControlPanel->slide || c.teleControlPanel->slide->state() == QAbstractAnimation::Stopped);

        // The next toggle slides out again from the new closed frame.
        c.toggleVCRdrawer();
        // Starting from the frame computed before the resize would fail here. The slide must run
        // from x = 220 to the new right edge at 620.
        QCOMPARE(frame(c.devicePanel), captureDrawerFrames(larger).closed);
        finishSlide(c.devicePanel);
        QCOMPARE(frame(c.devicePanel), captureDrawerFrames(larger).open);
    }

    void aMoveCarriesTheDrawersAndKeepsTheFlags()
    {
        ControllerFixture f;
        AppDelegate &c = *f.controller;
        launch(c);
        c.toggleVCRdrawer();
        finishSlide(c.devicePanel);

        // Only the position changes. Keeping the size is what separates this from the resize test,
        // where the flags are cleared.
        const QRectF moved = frameOf(c.VCRWindow).translated(60, -40);
        moveVcrWindow(c, moved);
        QVERIFY(c.vcrDrawerOpen);
        QVERIFY(!c.teleDrawerOpen);
        // The open drawer shifts by the same 60 and -40 and stays open. The closed one has to
        // follow as well, or its next slide would start from the old place.
        QCOMPARE(frame(c.devicePanel), captureDrawerFrames(moved).open);
        QCOMPARE(frame(c.teleControlPanel), teleprompterDrawerFrames(moved).closed);
    }
};

// These tests create real widgets, so they need the full QApplication that this macro sets up.
QTEST_MAIN(TestDrawers)
#include "test_drawers.moc"
