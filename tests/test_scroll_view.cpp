// The teleprompter line: its arithmetic, its states and where it is drawn.
#include "support/test_platform.h"
#include "teleprompter/scroll_ticker.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Marks rows where frame() should return nothing. NaN is unequal to itself, so the test has to
// recognise it with std::isnan and not by comparing.
constexpr double kNoDraw = std::numeric_limits<double>::quiet_NaN();

// A teleprompter window of a given size holding a set-up view.
struct Teleprompter {
    explicit Teleprompter(QSize size)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new scrollView;
        layout->addWidget(view);
        view->setupScroll(*platform.windowHints, *platform.log);
        window.resize(size);
        window.show();
    }

    // Declared before the window and so destroyed after it. The view is handed this object's hints
    // and log in setupScroll(), and they have to outlast it.
    TestPlatform platform;
    TeleprompterWindow window;
    // Not owned through this pointer: adding the view to the layout makes it a child of the
    // window, which deletes it.
    scrollView *view = nullptr;
};

} // namespace

// The tests climb from the bare arithmetic of ScrollTicker to the view's states, then to painted
// pixels and the mouse. Each builds its own ticker or window, so no position or timer carries
// over. Steps are made by hand with step() or moveText(); the timer fires only from an event loop,
// and the tests that expect exact positions run none after starting it.
class TestScrollView : public QObject
{
    Q_OBJECT

private slots:
    // The expected numbers follow from a step of 0.8 times the view's height divided by speedInt:
    // 0.8 * 70 / 50 = 1.12, 0.8 * 400 / 50 = 6.4, and two steps of 0.56 for a divisor of 100. x
    // starts at 0 and falls, and the line is drawn at viewWidth + x, as in 500 - 1.12 = 498.88.
    void tickerArithmetic_data()
    {
        QTest::addColumn<double>("startX");
        QTest::addColumn<double>("stringWidth");
        QTest::addColumn<int>("pauseMe");
        QTest::addColumn<double>("viewHeight");
        QTest::addColumn<int>("speedInt");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("viewWidth");
        QTest::addColumn<double>("xAfterSteps");
        QTest::addColumn<double>("drawnAt");
        QTest::addColumn<double>("xAfterFrame");

        QTest::newRow("fresh text draws nothing")
            << 0.0 << 300.0 << 0 << 70.0 << 50 << 0 << 500.0 << 0.0 << kNoDraw << 0.0;
        QTest::newRow("first visible frame at W - step")
            << 0.0 << 300.0 << 0 << 70.0 << 50 << 1 << 500.0 << -1.12 << 498.88 << -1.12;
        QTest::newRow("taller view, longer step")
            << 0.0 << 300.0 << 0 << 400.0 << 50 << 1 << 500.0 << -6.4 << 493.6 << -6.4;
        QTest::newRow("larger divisor, shorter step")
            << 0.0 << 300.0 << 0 << 70.0 << 100 << 2 << 500.0 << -1.12 << 498.88 << -1.12;
        // A pause stops the steps but not the drawing: after five of them the line still stands at
        // 500 - 100 = 400.
        QTest::newRow("paused steps do not move")
            << -100.0 << 300.0 << 1 << 70.0 << 50 << 5 << 500.0 << -100.0 << 400.0 << -100.0;
        // The boundary of the wrap. -800 + 300 + 500 is exactly 0, which still counts as drawn,
        // with the text's right end on the left edge of the view.
        QTest::newRow("last drawn position: x = -800")
            << -800.0 << 300.0 << 0 << 70.0 << 50 << 0 << 500.0 << -800.0 << -300.0 << -800.0;
        // One step further the sum is -0.12. Below zero, frame() returns nothing and sets x back
        // to 0, which is why the last column differs from xAfterSteps.
        QTest::newRow("past the left edge wraps, draws nothing")
            << -799.0 << 300.0 << 0 << 70.0 << 50 << 1 << 500.0 << -800.12 << kNoDraw << 0.0;
    }

    void tickerArithmetic()
    {
        QFETCH(double, startX);
        QFETCH(double, stringWidth);
        QFETCH(int, pauseMe);
        QFETCH(double, viewHeight);
        QFETCH(int, speedInt);
        QFETCH(int, steps);
        QFETCH(double, viewWidth);
        QFETCH(double, xAfterSteps);
        QFETCH(double, drawnAt);
        QFETCH(double, xAfterFrame);

        ScrollTicker ticker;
        ticker.x = startX;
        ticker.stringWidth = stringWidth;
        ticker.pauseMe = pauseMe;
        ticker.speedInt = speedInt;
        for (int i = 0; i < steps; ++i)
            ticker.step(viewHeight);
        // Checked before frame() is called, since frame() can reset x. The tolerance absorbs the
        // rounding that repeated subtraction leaves in a double.
        QVERIFY(std::abs(ticker.x - xAfterSteps) < 1e-9);
        const std::optional<double> drawn = ticker.frame(viewWidth);
        QCOMPARE(bool(drawn), !std::isnan(drawnAt));
        if (drawn)
            QVERIFY(std::abs(*drawn - drawnAt) < 1e-9);
        QVERIFY(std::abs(ticker.x - xAfterFrame) < 1e-9);
    }

    // The wrap costs one empty frame: -799 - 1.12 = -800.12 resets x to 0, and the next step draws
    // at 498.88 like a fresh line. The divisor is left at its default here, which has to give the
    // same 1.12 as a speedInt of 50.
    void afterTheWrapTheLineComesBackFromTheRight()
    {
        ScrollTicker ticker;
        ticker.x = -799.0;
        ticker.stringWidth = 300;
        ticker.step(70);
        QVERIFY(!ticker.frame(500));
        ticker.step(70);
        QVERIFY(std::abs(*ticker.frame(500) - 498.88) < 1e-9);
    }

    // A line feed is replaced one for one and a carriage return is left alone, so "\r\n" becomes
    // "\r" and a space, not a single space.
    void setTextKeepsOrReplacesTheLine_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");

        QTest::newRow("null keeps the old line") << QString() << QStringLiteral("old line");
        QTest::newRow("empty keeps the old line") << QStringLiteral("") << QStringLiteral("old line");
        QTest::newRow("line feeds become spaces") << QStringLiteral("two\nwords") << QStringLiteral("two words");
        QTest::newRow("carriage returns stay") << QStringLiteral("a\r\nb") << QStringLiteral("a\r b");
        QTest::newRow("three lines") << QStringLiteral("one\ntwo\nthree") << QStringLiteral("one two three");
    }

    void setTextKeepsOrReplacesTheLine()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);

        Teleprompter t(QSize(500, 70));
        // The font goes in before the text because setText() measures the line with the font in
        // use at that moment; a later refreshFont() does not measure again.
        t.view->refreshFont(QFont(QStringLiteral("DejaVu Sans")), QColor(Qt::red));
        t.view->setText(QStringLiteral("old line"));
        t.view->reStartIT();
        // One step takes x off 0. Without it a kept position and a reset one would look the same
        // in the checks below.
        t.view->moveText();
        const QPointF moved = t.view->point();
        const double oldWidth = t.view->stringWidth();

        t.view->setText(given);
        QCOMPARE(t.view->text(), stored);
        // The stored text doubles as the sign of which case the row is. A kept line must also keep
        // its position and width; a replaced one starts at the origin with a new width.
        if (stored == QStringLiteral("old line")) {
            QCOMPARE(t.view->point(), moved);
            QCOMPARE(t.view->stringWidth(), oldWidth);
        } else {
            QCOMPARE(t.view->point(), QPointF(0, 0));
            const double measured = QFontMetricsF(t.view->useFont()).horizontalAdvance(stored);
            QVERIFY2(std::abs(t.view->stringWidth() - measured) < 0.5,
                     qPrintable(QStringLiteral("%1 vs %2").arg(t.view->stringWidth()).arg(measured)));
        }
        QCOMPARE(t.view->state(), scrollView::State::Moving); // the timer is not touched
    }

    // Positions are counted in steps of 1.12 for a height of 70. In "pause then play keeps x" two
    // steps come before the pause and one after it, so x ends at -3.36; a step taken while paused
    // adds nothing.
    void operationsMoveBetweenStates_data()
    {
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<int>("state");
        QTest::addColumn<double>("x");

        using S = scrollView::State;
        QTest::newRow("play without text stays stopped") << QStringList{"play"} << int(S::Stopped) << 0.0;
        QTest::newRow("start without text stays stopped") << QStringList{"start"} << int(S::Stopped) << 0.0;
        QTest::newRow("play after a text starts") << QStringList{"text", "play", "step"} << int(S::Moving) << -1.12;
        QTest::newRow("play while moving pauses")
            << QStringList{"text", "play", "step", "play", "step"} << int(S::Paused) << -1.12;
        QTest::newRow("pause then play keeps x")
            << QStringList{"text", "play", "step", "step", "play", "play", "step"} << int(S::Moving) << -3.36;
        QTest::newRow("restart returns to the right edge")
            << QStringList{"text", "play", "step", "step", "restart"} << int(S::Moving) << 0.0;
        QTest::newRow("restart clears a pause")
            << QStringList{"text", "play", "step", "play", "restart", "step"} << int(S::Moving) << -1.12;
        QTest::newRow("stop resets position and pause")
            << QStringList{"text", "play", "step", "play", "stop"} << int(S::Stopped) << 0.0;
        QTest::newRow("start while moving changes nothing")
            << QStringList{"text", "play", "step", "start", "step"} << int(S::Moving) << -2.24;
        QTest::newRow("new text while moving starts over")
            << QStringList{"text", "play", "step", "step", "text", "step"} << int(S::Moving) << -1.12;
        // A new text resets x but does not lift the pause, so the step after it leaves x at 0.
        // While moving, the same step would give -1.12.
        QTest::newRow("new text while paused waits at the edge")
            << QStringList{"text", "play", "step", "play", "text", "step"} << int(S::Paused) << 0.0;
    }

    void operationsMoveBetweenStates()
    {
        QFETCH(QStringList, operations);
        QFETCH(int, state);
        QFETCH(double, x);

        Teleprompter t(QSize(500, 70));
        // The words must match those in the rows exactly: one that fits no branch is passed over
        // without failing the test.
        for (const QString &op : operations) {
            if (op == QLatin1String("text"))
                t.view->setText(QStringLiteral("Hello teleprompter"));
            else if (op == QLatin1String("play"))
                t.view->playPauseIT();
            else if (op == QLatin1String("start"))
                t.view->startIT();
            else if (op == QLatin1String("stop"))
                t.view->stopIT();
            else if (op == QLatin1String("restart"))
                t.view->reStartIT();
            else if (op == QLatin1String("step"))
                t.view->moveText();
        }
        QCOMPARE(int(t.view->state()), state);
        QVERIFY2(std::abs(t.view->point().x() - x) < 1e-9, qPrintable(QString::number(t.view->point().x())));
        // A paused view keeps its timer. Having none belongs to the stopped state alone.
        QCOMPARE(t.view->hasTimer(), state != int(scrollView::State::Stopped));
    }

    void timerUsesTheIntervalAsPreciseTimer()
    {
        Teleprompter t(QSize(500, 70));
        // The interval is given in seconds and reaches the timer in milliseconds, 0.025 becoming
        // 25. It is set before the start so that the timer begins with it.
        t.view->setSmoothFloat(0.025f);
        t.view->setText(QStringLiteral("x"));
        t.view->reStartIT();
        QVERIFY(t.view->timer());
        QCOMPARE(t.view->timer()->interval(), 25);
        QCOMPARE(t.view->timer()->timerType(), Qt::PreciseTimer);
        QVERIFY(t.view->timer()->isActive());
    }

    void restyleKeepsTheMeasuredWidth()
    {
        Teleprompter t(QSize(500, 70));
        t.view->refreshFont(QFont(QStringLiteral("DejaVu Sans")), std::nullopt);
        t.view->setText(QStringLiteral("width stays"));
        const double width = t.view->stringWidth();
        // The second face sets the same words to another width, so a fresh measurement would show
        // up in the next check.
        t.view->refreshFont(QFont(QStringLiteral("DejaVu Sans Mono")), QColor(Qt::blue));
        QCOMPARE(t.view->stringWidth(), width);
        QCOMPARE(t.view->useColor(), QColor(Qt::blue));
        // 0.8 of the view's height, whatever the given font's size.
        QCOMPARE(t.view->useFont().pointSizeF(), 56.0 * 72.0 / t.view->logicalDpiY());
    }

    // With 1.12 a step the left edge should stand at 498.88, 488.8, 388 and 164. Even the longest
    // row keeps it inside the 500 wide view, where it can be found in the image.
    void glyphsStandWhereTheArithmeticSays_data()
    {
        QTest::addColumn<int>("steps");
        QTest::newRow("one step") << 1;
        QTest::newRow("ten steps") << 10;
        QTest::newRow("a hundred steps") << 100;
        QTest::newRow("three hundred steps") << 300;
    }

    void glyphsStandWhereTheArithmeticSays()
    {
        QFETCH(int, steps);

        Teleprompter t(QSize(500, 70));
        // With nothing painted behind the text, any red in the image comes from the glyphs. An
        // opaque background with red in it would spoil both searches.
        t.window.setBackgroundColor(Qt::transparent);
        // A full block has no side bearing: its left edge is the pen position.
        t.view->refreshFont(QFont(QStringLiteral("DejaVu Sans")), QColor(255, 0, 0));
        t.view->setText(QStringLiteral("\u2588\u2588 \u2588"));
        t.view->reStartIT();
        for (int i = 0; i < steps; ++i)
            t.view->moveText();

        // Read before grab(), because painting calls on the wrap and may set x back to 0.
        const double expectedLeft = 500 + t.view->point().x();
        // This format is not premultiplied, so an edge pixel that is only partly covered still
        // shows its red.
        const QImage image = t.view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int leftmost = -1;
        int bottom = -1;
        // Goes column by column from the left and stops at the first red pixel. -1 is left
        // standing when there is none, which the check below reports as nothing drawn.
        for (int x = 0; x < image.width() && leftmost < 0; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (qRed(image.pixel(x, y)) > 0) {
                    leftmost = x;
                    break;
                }
            }
        }
        for (int y = image.height() - 1; y >= 0 && bottom < 0; --y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qRed(image.pixel(x, y)) > 0) {
                    bottom = y;
                    break;
                }
            }
        }
        QVERIFY2(leftmost >= 0, "nothing drawn");
        // The position has a fraction and pixels do not: 498.88 may first show in column 498 or
        // 499, hence one pixel of leeway.
        QVERIFY2(std::abs(leftmost - expectedLeft) <= 1.0,
                 qPrintable(QStringLiteral("leftmost %1, expected %2").arg(leftmost).arg(expectedLeft)));
        // The line box rests on the bottom edge: the block reaches the
        // descent line, a few pixels above it.
        const double descent = QFontMetricsF(t.view->useFont()).descent();
        QVERIFY2(bottom >= 70 - descent - 2 && bottom <= 69, qPrintable(QString::number(bottom)));
    }

    void aWrappedLineDrawsNothingThenReturns()
    {
        Teleprompter t(QSize(300, 70));
        t.window.setBackgroundColor(Qt::transparent);
        t.view->refreshFont(QFont(QStringLiteral("DejaVu Sans")), QColor(255, 0, 0));
        t.view->setText(QStringLiteral("\u2588"));
        t.view->reStartIT();
        // The extra step makes sure the line is past the edge and not exactly on it, where it
        // would still be drawn. For a width of 43, 343 / 1.12 = 306.25 gives 307 + 1 = 308 steps
        // and x = -344.96, below -343.
        const int passSteps = int(std::ceil((300 + t.view->stringWidth()) / 1.12)) + 1;
        for (int i = 0; i < passSteps; ++i)
            t.view->moveText();
        // moveText() lets x run past the limit; it is the painting in grab() that wraps it. This
        // confirms the wrap is still due.
        QVERIFY(t.view->point().x() + t.view->stringWidth() + 300 < 0);
        const QImage wrapped = t.view->grab().toImage();
        QCOMPARE(t.view->point().x(), 0.0);
        bool anyRed = false;
        for (int x = 0; x < wrapped.width() && !anyRed; ++x)
            for (int y = 0; y < wrapped.height() && !anyRed; ++y)
                anyRed = qRed(wrapped.pixel(x, y)) > 0;
        QVERIFY(!anyRed);
    }

    void pressAndDrag_data()
    {
        QTest::addColumn<QList<QPoint>>("path"); // from the press, with the button down
        QTest::addColumn<bool>("windowManagerMoves");
        QTest::addColumn<bool>("asked");   // the window manager, to move the window
        QTest::addColumn<QPoint>("moved"); // the window, by the program itself

        // Offsets are built from the platform's own distance. With 10, the row within it moves by
        // (5, 4) and (9, 0), both 9 in sum, while the drag passes (3, 2) first and reaches the
        // limit at (10, 0).
        const int d = QGuiApplication::styleHints()->startDragDistance();
        const QList<QPoint> drag{{3, 2}, {d, 0}, {37, -21}};
        QTest::newRow("a click") << QList<QPoint>{} << true << false << QPoint();
        QTest::newRow("within the drag distance")
            << QList<QPoint>{{d / 2, d / 2 - 1}, {d - 1, 0}} << true << false << QPoint();
        QTest::newRow("past it: the window manager's move, from the press") << drag << true << true << QPoint();
        // The window manager is asked first even here and declines. The window then follows by the
        // full (37, -21) from the press, so the distance used up before the drag began is not
        // lost.
        QTest::newRow("past it, no window manager to move it: the whole drag")
            << drag << false << true << QPoint(37, -21);
    }

    // A press starts no move: only once the pointer has travelled the drag
    // distance with the button down is the move handed to the window manager,
    // from the point pressed, or else made by following the pointer. Either
    // way the strip has the keyboard, and after the release nothing moves.
    void pressAndDrag()
    {
        QFETCH(QList<QPoint>, path);
        QFETCH(bool, windowManagerMoves);
        QFETCH(bool, asked);
        QFETCH(QPoint, moved);

        Teleprompter t(QSize(600, 70));
        t.window.move(200, 300);
        RecordedWindowHints &hints = *t.platform.windowHints;
        hints.movesWindows = windowManagerMoves;
        const QPoint start = t.window.pos();
        const QPoint pressed = t.view->mapToGlobal(QPoint(300, 35));
        // Converts from the screen at each call, because the window may have moved since the last
        // one and a fixed point in the view would have moved with it.
        const auto moveTo = [&](QPoint global) { QTest::mouseMove(t.view, t.view->mapFromGlobal(global)); };

        QTest::mousePress(t.view, Qt::LeftButton, {}, t.view->mapFromGlobal(pressed));
        // Focus can arrive some time after the press, so this runs the event loop until it does or
        // the wait times out.
        QTRY_VERIFY(t.view->hasFocus());
        for (const QPoint &step : path)
            moveTo(pressed + step);
        QCOMPARE(t.window.pos(), start + moved);
        using Move = QPair<QWidget *, QPoint>;
        // One request for the whole drag, carrying the point pressed and not the point where the
        // distance was reached.
        const QList<Move> expected = asked ? QList<Move>{{&t.window, pressed}} : QList<Move>{};
        QCOMPARE(hints.movesStarted, expected);

        const QPoint end = pressed + (path.isEmpty() ? QPoint() : path.constLast());
        QTest::mouseRelease(t.view, Qt::LeftButton, {}, t.view->mapFromGlobal(end));
        // A release the view sees came before the window manager took the pointer.
        const bool handedOver = asked && windowManagerMoves;
        QCOMPARE(hints.movesCancelled, handedOver ? QList<QWidget *>{&t.window} : QList<QWidget *>{});
        // Well beyond the drag distance, so a press still remembered after the release would show
        // as a moved window or a second request.
        moveTo(end + QPoint(90, 40));
        QCOMPARE(t.window.pos(), start + moved);
        QCOMPARE(hints.movesStarted.size(), asked ? 1 : 0);
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated code has to be
// included below, after the class.
QTEST_MAIN(TestScrollView)
#include "test_scroll_view.moc"
