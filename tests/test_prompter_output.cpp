// The prompter output window and the strip's mirrors: mirrored drawing, the
// screen chosen by name, the choices remembered, and the output following
// the roll and the line on its own clock.
#include "app/app_delegate.h"
#include "app/menu_set.h"
#include "document/my_doc_view.h"
#include "platform/preferences.h"
#include "platform/screens.h"
#include "support/controller_fixture.h"
#include "teleprompter/countdown_state.h"
#include "teleprompter/paced_track.h"
#include "teleprompter/prompter_output_state.h"
#include "teleprompter/prompter_output_window.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <chrono>

namespace {

// Each paragraph carries its own number, so no two are alike and a frame of them differs from its
// mirror image. The lines are joined, not ended, by a newline: a count of 0 gives an empty string.
QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Line %1 of the script, long enough to wrap once or twice on a screen.").arg(i);
    return lines.join(u'\n');
}

// Draws one frame straight into an image, for a window that need not be shown. The image starts
// out uninitialised, so comparing two of these frames relies on drawFrame painting every pixel.
QImage frameOf(PrompterOutputWindow &window, double moment)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    window.drawFrame(painter, moment);
    return image;
}

} // namespace

// The class has no fields: what a test needs it builds locally. A slot with a _data partner runs
// once per row of that partner, so a local object starts afresh for each row.
class TestPrompterOutput : public QObject
{
    Q_OBJECT

private slots:
    // The motion column is a small script: commands parted by semicolons, words by single spaces,
    // the numbers in the order of the call's arguments. The commands run from left to right before
    // the one reading that is checked, so wrap and bounds stand before the motion they limit.
    void pacedTrack_data()
    {
        QTest::addColumn<QString>("motion");
        QTest::addColumn<double>("readAt");
        QTest::addColumn<double>("expected");

        // 2.5 after the anchor at 10, with speed 50: 100 + 2.5 × 50 = 225.
        QTest::newRow("steady: time since × speed") << "steady 10 100 50" << 12.5 << 225.0;
        QTest::newRow("steady: nothing moves before its anchor") << "steady 10 100 50" << 9.0 << 100.0;
        QTest::newRow("at rest") << "rest 42" << 99.0 << 42.0;
        // The steps are 1 apart, so a reading runs 1 behind them: at 2.5 it is halfway from the
        // first step to the second, 5 of 10. Drawing late gives smooth motion between two known
        // places instead of a guess ahead.
        QTest::newRow("steps: between the last two, a step late") << "step 1 0;step 2 10" << 2.5 << 5.0;
        QTest::newRow("steps: no further than the last") << "step 1 0;step 2 10" << 9.0 << 10.0;
        QTest::newRow("a first step stays put") << "step 1 7" << 3.0 << 7.0;
        // 3 × 40 = 120, which is 20 past the length of 100.
        QTest::newRow("wraps past its length") << "wrap 100;steady 0 0 40" << 3.0 << 20.0;
        // The free motion would be at -50 + 0.2 × 100 = -30, so the lower bound shows. The next
        // row reaches 850 and shows the upper bound.
        QTest::newRow("held within bounds") << "bounds 0 300;steady 0 -50 100" << 0.2 << 0.0;
        QTest::newRow("held within bounds, past the end") << "bounds 0 300;steady 0 -50 100" << 9.0 << 300.0;
        // A timer that fell behind the steady reading.
        QTest::newRow("kept: a drift within tolerance") << "steady 0 0 100;keep 1 97 100 5" << 1.0 << 100.0;
        // The old motion reads 100 at moment 1 while the timer says 90. The gap of 10 is over the
        // tolerance of 5, yet the reading stays at 100 instead of stepping back.
        QTest::newRow("kept: a late timer never reads back") << "steady 0 0 100;keep 1 90 100 5" << 1.0 << 100.0;
        // A quarter second later the reading is on the timer's own motion, 90 + 0.25 × 100 = 115,
        // not on the old one, which would be at 125.
        QTest::newRow("kept: a late timer taken up") << "steady 0 0 100;keep 1 90 100 5" << 1.25 << 115.0;
        // The timer's motion has only come to 40 + 0.3 × 100 = 70, still short of the 100 already
        // shown, so the page waits there.
        QTest::newRow("kept: a long lag waits in place") << "steady 0 0 100;keep 1 40 100 5" << 1.3 << 100.0;
        // The timer is ahead here: its motion is at 130 + 0.25 × 100 = 155, and the reading has
        // caught up with it by then.
        QTest::newRow("kept: an early timer caught up") << "steady 0 0 100;keep 1 130 100 5" << 1.25 << 155.0;
        // The places are 400 apart, four seconds at speed 100. That counts as a jump and not as
        // lag, so the reading goes there at once, even backwards.
        QTest::newRow("kept: more than a second away, read there")
            << "steady 0 0 100;keep 1 -300 100 5" << 1.0 << -300.0;
        QTest::newRow("kept: a new speed taken up") << "steady 0 0 100;keep 1 90 50 5" << 1.0 << 100.0;
        // At the new speed the timer's motion is at 90 + 1 × 50 = 140, past the 100 that was held,
        // so the reading follows it.
        QTest::newRow("kept: a new speed, then its own pace") << "steady 0 0 100;keep 1 90 50 5" << 2.0 << 140.0;
        // The frame for 1.1 was read, at 110, before the timer reported for moment 1. The timer's
        // motion would give 100 at 1.1, so what must not be undone is the last frame read, not the
        // place at the moment of the report.
        QTest::newRow("kept: a frame read ahead stays read")
            << "steady 0 0 100;read 1.1;keep 1 90 100 5" << 1.1 << 110.0;
        // A track at rest has no motion to keep smooth, so the new place holds at once, although
        // it lies behind the old one.
        QTest::newRow("kept: from rest, read there") << "rest 40;keep 1 10 100 5" << 1.0 << 10.0;
        // The old motion shows 20 at 0.2. The reported -40 is outside the bounds, and the reading
        // neither leaves them nor drops back to 0.
        QTest::newRow("kept: below the bounds, taken up from what shows")
            << "bounds 0 300;steady 0 0 100;keep 0.2 -40 100 5" << 0.2 << 20.0;
    }

    // Plays the row's commands on a new track, then takes a single reading. A new command word
    // needs a branch of its own here, since a word that matches none does nothing.
    void pacedTrack()
    {
        QFETCH(QString, motion);
        QFETCH(double, readAt);
        QFETCH(double, expected);
        PacedTrack track;
        for (const QString &command : motion.split(u';')) {
            const QStringList parts = command.split(u' ');
            const auto n = [&](int i) { return parts.at(i).toDouble(); };
            if (parts.first() == u"steady")
                track.steady(n(1), n(2), n(3));
            else if (parts.first() == u"read")
                track.at(n(1));
            else if (parts.first() == u"keep")
                track.keepSteady(n(1), n(2), n(3), n(4));
            else if (parts.first() == u"rest")
                track.rest(n(1));
            else if (parts.first() == u"step")
                track.step(n(1), n(2));
            else if (parts.first() == u"wrap")
                track.setWrap(n(1));
            else if (parts.first() == u"bounds")
                track.setBounds(n(1), n(2));
        }
        // QCOMPARE allows doubles a small relative difference, which is no help at zero: the row
        // held at its lower bound must give exactly 0.
        QCOMPARE(track.at(readAt), expected);
    }

    // The chosen column is an index into the row's list, with -1 for no screen.
    void screenChoice_data()
    {
        QTest::addColumn<QList<ScreenChoice>>("screens");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qsizetype>("chosen");

        const ScreenChoice left{QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080), true};
        const ScreenChoice right{QStringLiteral("HDMI-1"), QRect(1920, 0, 1280, 720), false};
        QTest::newRow("the remembered screen") << QList<ScreenChoice>{left, right} << "HDMI-1" << qsizetype(1);
        QTest::newRow("the remembered screen removed: the primary one")
            << QList<ScreenChoice>{left} << "HDMI-1" << qsizetype(0);
        // The primary screen stands second here, so taking the first of the list would not pass.
        QTest::newRow("none remembered: the primary one") << QList<ScreenChoice>{right, left} << "" << qsizetype(1);
        QTest::newRow("no primary: the first") << QList<ScreenChoice>{right} << "DP-1" << qsizetype(0);
        QTest::newRow("no screens at all") << QList<ScreenChoice>{} << "DP-1" << qsizetype(-1);
    }

    void screenChoice()
    {
        QFETCH(QList<ScreenChoice>, screens);
        QFETCH(QString, name);
        QFETCH(qsizetype, chosen);
        QCOMPARE(chooseScreen(screens, name), chosen);
        // An empty list has no first screen to label. For the left screen the label reads "DP-1
        // (1920 × 1080)".
        if (!screens.isEmpty())
            QCOMPARE(screenLabel(screens.first()), QStringLiteral("%1 (%2 × %3)")
                                                       .arg(screens.first().name)
                                                       .arg(screens.first().geometry.width())
                                                       .arg(screens.first().geometry.height()));
        // A name that is not there never leaves the window without a screen.
        QVERIFY(screenNamed(QStringLiteral("no such screen")) == QGuiApplication::primaryScreen());
    }

    // Mirroring places every pixel of the frame at its mirrored place.
    void mirroredOutput_data()
    {
        QTest::addColumn<bool>("line");
        QTest::addColumn<bool>("horizontally");
        QTest::addColumn<bool>("vertically");

        // Two modes by three ways of mirroring give six rows. Without any mirroring the frame
        // would only be compared with itself, so there is no such row.
        for (const bool line : {false, true}) {
            const char *mode = line ? "line" : "roll";
            QTest::addRow("%s, horizontally", mode) << line << true << false;
            QTest::addRow("%s, vertically", mode) << line << false << true;
            QTest::addRow("%s, both", mode) << line << true << true;
        }
    }

    void mirroredOutput()
    {
        QFETCH(bool, line);
        QFETCH(bool, horizontally);
        QFETCH(bool, vertically);
        PrompterOutputWindow window;
        window.resize(640, 360);
        PrompterOutputWindow::Source source;
        // The source's functions ignore the moment and return constants, so two frames can differ
        // by the mirroring alone.
        source.rollFraction = [](double) { return 0.25; };
        source.lineAtReadingPoint = [](double) { return 120.0; };
        source.linePixels = [] { return 40.0; };
        window.setSource(source);
        window.setScript(numberedLines(30));
        window.setStyle(QFont(QStringLiteral("DejaVu Sans")), Qt::red);
        window.setFollows(line ? PrompterOutputWindow::Follows::Line : PrompterOutputWindow::Follows::Roll);

        const QImage plain = frameOf(window, 1.0);
        QVERIFY2(plain.pixelColor(0, 0) == QColor(Qt::black), "the page is black");
        // There is text to mirror, and not symmetric text.
        QVERIFY(plain != plain.mirrored(true, false) && plain != plain.mirrored(false, true));
        window.setMirrored(horizontally, vertically);
        QCOMPARE(frameOf(window, 1.0), plain.mirrored(horizontally, vertically));
    }

    void mirroredStrip()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.myScroll->resize(600, 70);
        c.myScroll->setText(QStringLiteral("Mirror me, a line that is not symmetric at all"));
        c.myScroll->startIT();
        // The line comes in from the right edge, so it is stepped by hand until there is text on
        // the strip to mirror.
        for (int i = 0; i < 150; ++i)
            c.myScroll->moveText();
        // The later grabs are compared with this one pixel by pixel, so the line must stand still
        // meanwhile. The test does not run the event loop in between.
        const QImage plain = c.myScroll->grab().toImage();
        QVERIFY(plain != plain.mirrored(true, false));

        f.prompterOutput().stripMirrorH->trigger();
        QCOMPARE(c.myScroll->grab().toImage(), plain.mirrored(true, false));
        // The horizontal mirror is still on, so the two add up.
        f.prompterOutput().stripMirrorV->trigger();
        QCOMPARE(c.myScroll->grab().toImage(), plain.mirrored(true, true));
        QCOMPARE(f.store->integerForKey(SettingKey::StripMirrorH), 1);
        QCOMPARE(f.store->integerForKey(SettingKey::StripMirrorV), 1);
    }

    // Every choice of the output and the strip comes back at the next launch.
    void choicesRemembered()
    {
        ControllerFixture f(laterRunStore());
        // A pointer, not a reference as in the other tests, because the relaunch calls for
        // fetching the controller again.
        AppDelegate *c = f.controller.get();
        QVERIFY(f.prompterOutput().outputFollowsRoll->isChecked());
        QVERIFY(!f.prompterOutput().outputMirrorH->isChecked() && !f.prompterOutput().stripMirrorV->isChecked());
        f.prompterOutput().outputFollowsLine->trigger();
        f.prompterOutput().outputMirrorH->trigger();
        f.prompterOutput().outputMirrorV->trigger();
        // The strip gets the vertical mirror alone while the output gets both, so choices swapped
        // between the two would show after the relaunch.
        f.prompterOutput().stripMirrorV->trigger();
        QCOMPARE(f.store->integerForKey(SettingKey::OutputFollows), 1);

        f.relaunch();
        c = f.controller.get();
        QVERIFY(f.prompterOutput().outputFollowsLine->isChecked());
        QVERIFY(f.prompterOutput().outputMirrorH->isChecked() && f.prompterOutput().outputMirrorV->isChecked());
        QVERIFY(!f.prompterOutput().stripMirrorH->isChecked() && f.prompterOutput().stripMirrorV->isChecked());
        QVERIFY(c->myScroll->mirroredVertically() && !c->myScroll->mirroredHorizontally());

        c->openPrompterOutput();
        QVERIFY(f.prompterOutput().window);
        QCOMPARE(f.prompterOutput().window->follows(), PrompterOutputWindow::Follows::Line);
        QVERIFY(f.prompterOutput().window->mirroredHorizontally() && f.prompterOutput().window->mirroredVertically());
    }

    // Opened from the Window menu on the remembered screen, full screen; a
    // name that is gone gives the primary screen; closing it unticks the command.
    void opensOnTheChosenScreen()
    {
        ControllerFixture f(laterRunStore("iOutputScreen=gone-screen\n"));
        AppDelegate &c = *f.controller;
        c.menus->prompterOutput->trigger();
        QVERIFY(f.prompterOutput().window);
        QVERIFY(c.menus->prompterOutput->isChecked());
        QCOMPARE(f.prompterOutput().window->screen(), QGuiApplication::primaryScreen());
        QCOMPARE(f.prompterOutput().window->geometry(), QGuiApplication::primaryScreen()->geometry());
        QVERIFY(f.prompterOutput().window->flags() & Qt::FramelessWindowHint);
        // The same command closes the window, after which the state holds no window at all.
        c.menus->prompterOutput->trigger();
        QVERIFY(!f.prompterOutput().window);
        QVERIFY(!c.menus->prompterOutput->isChecked());
    }

    // With the countdown on, Start and Play show 3, 2, 1 a second each on the
    // strip and the output before the line moves; pausing does not count
    // down; with it off nothing waits. The choice is remembered.
    void countdownBeforeTheLineMoves()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        QVERIFY(!f.countdown().countdownCheck->isChecked());
        f.countdown().countdownCheck->click();
        QCOMPARE(f.store->integerForKey(SettingKey::Countdown), 1);
        c.openPrompterOutput();
        c.documentView->setPlainText(numberedLines(3));
        QStringList strip;
        QStringList output;
        // The list is emptied so that the count below covers this start alone.
        f.test.runLoop->waits.clear();
        // Runs during each wait of the countdown and notes what both windows show at that moment.
        // A failed QCOMPARE in here leaves the lambda only, but still fails the test.
        f.test.runLoop->during = [&] {
            strip << c.myScroll->overlay();
            output << f.prompterOutput().window->overlay();
            QCOMPARE(c.myScroll->state(), scrollView::State::Stopped);
        };
        c.reStartScroll();
        QCOMPARE(strip, (QStringList{"3", "2", "1"}));
        QCOMPARE(output, strip);
        QCOMPARE(f.test.runLoop->waits, (QList<std::chrono::milliseconds>(3, std::chrono::milliseconds(1000))));
        QCOMPARE(c.myScroll->state(), scrollView::State::Moving);
        QVERIFY(c.myScroll->overlay().isEmpty() && f.prompterOutput().window->overlay().isEmpty());

        f.test.runLoop->waits.clear();
        // The hook expects a stopped line, which does not fit the pause and resume that follow, so
        // it is removed first.
        f.test.runLoop->during = {};
        c.playPauseScroll(); // a pause: at once
        QCOMPARE(c.myScroll->state(), scrollView::State::Paused);
        QVERIFY(f.test.runLoop->waits.isEmpty());
        c.playPauseScroll(); // on again: counted down
        QCOMPARE(f.test.runLoop->waits.size(), 3);
        QCOMPARE(c.myScroll->state(), scrollView::State::Moving);

        f.countdown().countdownCheck->click();
        f.test.runLoop->waits.clear();
        c.reStartScroll();
        QVERIFY(f.test.runLoop->waits.isEmpty());
        QCOMPARE(c.myScroll->state(), scrollView::State::Moving);
    }

    // The then column names what happens last: close and windowed stand alone, while choose and
    // placed are followed by a screen's name.
    void stripMakesWayForTheOutput_data()
    {
        QTest::addColumn<QString>("outputScreen");
        QTest::addColumn<bool>("userHidStrip");
        QTest::addColumn<int>("userToggles"); // the strip, from the Window menu, while the output is full screen
        QTest::addColumn<bool>("shownWhileFull");
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("shownAfter");

        // The strip stands on the left screen.
        QTest::newRow("its screen: back when the output closes") << "left" << false << 0 << false << "close" << true;
        QTest::newRow("its screen: back when the output leaves full screen")
            << "left" << false << 0 << false << "windowed" << true;
        QTest::newRow("hidden by the user: stays hidden") << "left" << true << 0 << false << "close" << false;
        QTest::newRow("another screen: left alone") << "right" << false << 0 << true << "close" << true;
        QTest::newRow("shown by the user meanwhile: stays") << "left" << false << 1 << true << "close" << true;
        // Two toggles show the strip and hide it again. That last choice of the user wins over
        // bringing the strip back when the output closes.
        QTest::newRow("shown and hidden again meanwhile: stays hidden")
            << "left" << false << 2 << false << "close" << false;
        QTest::newRow("the output sent to another screen: back")
            << "left" << false << 0 << false << "choose right" << true;
        QTest::newRow("the output sent to the strip's screen: out of the way")
            << "right" << false << 0 << true << "choose left" << false;
        QTest::newRow("the window manager puts the output on the strip's screen")
            << "right" << false << 0 << true << "placed left" << false;
    }

    // While the output fills the strip's screen, the strip is hidden; it is
    // shown again once the output leaves that screen, full screen or the run,
    // unless the user hid it, before or meanwhile.
    void stripMakesWayForTheOutput()
    {
        QFETCH(QString, outputScreen);
        QFETCH(bool, userHidStrip);
        QFETCH(int, userToggles);
        QFETCH(bool, shownWhileFull);
        QFETCH(QString, then);
        QFETCH(bool, shownAfter);

        // The rows need a platform with two screens, named left and right; with another number the
        // test stops here.
        QCOMPARE(QGuiApplication::screens().size(), 2);
        ControllerFixture f(laterRunStore("iOutputScreen=" + outputScreen.toLatin1() + "\n"));
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        QWidget *strip = c.scrollDadWindow;
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->screen()->name(), QStringLiteral("left"));
        // Kept for the last check: hiding and showing the strip must not move or resize it.
        const QRect frame = strip->frameGeometry();
        if (userHidStrip)
            c.showTeleprompter();

        c.openPrompterOutput();
        PrompterOutputWindow *output = f.prompterOutput().window;
        QCOMPARE(output->screen()->name(), outputScreen);
        QCOMPARE(strip->isVisible(), !userHidStrip && outputScreen != u"left");
        // showTeleprompter switches between shown and hidden, so an odd number of calls turns the
        // strip's state round and an even number restores it.
        for (int i = 0; i < userToggles; ++i)
            c.showTeleprompter();
        QCOMPARE(strip->isVisible(), shownWhileFull);

        if (then == u"close") {
            c.menus->prompterOutput->trigger();
        } else if (then == u"windowed") {
            c.leavePrompterOutputFullScreen();
        } else if (then.startsWith(u"choose ")) {
            QMenu *screens = f.prompterOutput().outputScreenMenu;
            // The menu is not popped up here, so its signal is sent by hand before the entries are
            // read.
            emit screens->aboutToShow();
            const QList<QAction *> actions = screens->actions();
            const auto chosen = std::find_if(actions.begin(), actions.end(), [&](QAction *action) {
                // "choose " has seven characters, so mid(7) leaves the screen's name. The added
                // space makes the whole name match, not just the beginning of a longer one.
                return action->text().startsWith(then.mid(7) + u' ');
            });
            QVERIFY(chosen != actions.end());
            (*chosen)->trigger();
            QCOMPARE(output->screen()->name(), then.mid(7));
        } else {
            // Moves the window directly, past the menu and its command, so the strip has to react
            // to the change of screen itself.
            output->setScreen(screenNamed(then.mid(7)));
        }
        QCOMPARE(strip->isVisible(), shownAfter);
        QCOMPARE(strip->frameGeometry(), frame);
    }

    // While the roll runs, the output's page moves down steadily on its own
    // frames; the line mode follows the strip.
    void followsOnItsOwnClock()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        c.documentView->setPlainText(numberedLines(200));
        c.openPrompterOutput();
        QList<double> positions;
        f.prompterOutput().window->setFrameWatcher([&](double position) { positions.append(position); });
        c.scrollCount->setText(QStringLiteral("5"));
        c.verticalScroll();
        // Waits for enough frames and for real movement: a page that stood still would also pass
        // the order check below, which allows equal neighbours.
        QTRY_VERIFY_WITH_TIMEOUT(positions.size() > 30 && positions.constLast() > 0, 5000);
        for (qsizetype i = 1; i < positions.size(); ++i)
            QVERIFY(positions.at(i) >= positions.at(i - 1));

        f.prompterOutput().outputFollowsLine->trigger();
        c.reStartScroll();
        // Emptied after the switch and the restart, so that no position of the roll is compared
        // with one of the line.
        positions.clear();
        QTRY_VERIFY_WITH_TIMEOUT(positions.size() > 30, 5000);
        // The line comes in from the right: its left edge moves left.
        QVERIFY(positions.constLast() < positions.constFirst());
    }
};

// The tests create widgets, so they need the full QApplication that this macro sets up.
QTEST_MAIN(TestPrompterOutput)
#include "test_prompter_output.moc"
