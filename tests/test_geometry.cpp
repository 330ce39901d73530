// Converting frames between the described bottom-left coordinates and Qt's,
// and keeping stored frames usable.
#include "platform/geometry.h"

#include <QTest>

// Lets a Grab travel through QVariant, which the test table's Grab column and the matching QFETCH
// rely on.
Q_DECLARE_METATYPE(Grab)

class TestGeometry : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with convertsBothWays by the _data suffix and runs that slot once per
    // row; column names and types must match its QFETCH lines.
    void convertsBothWays_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRectF>("described");
        QTest::addColumn<QRect>("qt");

        // A described y runs from the screen's bottom edge up to the frame's bottom edge, so Qt's
        // top is height - y - frame height: 1080 - 420 - 364 = 296 in the first row.
        const QRect fullHd(0, 0, 1920, 1080);
        QTest::newRow("VCR window") << fullHd << QRectF(100, 420, 426, 364) << QRect(100, 296, 426, 364);
        QTest::newRow("document window") << fullHd << QRectF(530, 205, 800, 306) << QRect(530, 569, 800, 306);
        QTest::newRow("teleprompter") << fullHd << QRectF(100, 130, 1230, 70) << QRect(100, 880, 1230, 70);
        QTest::newRow("capture drawer closed") << fullHd << QRectF(126, 514, 374, 240) << QRect(126, 326, 374, 240);
        QTest::newRow("teleprompter drawer closed")
            << fullHd << QRectF(100, 520, 426, 240) << QRect(100, 320, 426, 240);
        // A negative y is kept, not clamped: 1080 + 100 - 50 = 1130.
        QTest::newRow("below the screen") << fullHd << QRectF(0, -100, 50, 50) << QRect(0, 1130, 50, 50);
        // The screen's own origin is added on both axes: x is 1280 + 100 = 1380, y is 200 + 1080 -
        // 420 - 364 = 496.
        QTest::newRow("primary right of another screen")
            << QRect(1280, 200, 1920, 1080) << QRectF(100, 420, 426, 364) << QRect(1380, 496, 426, 364);
    }

    void convertsBothWays()
    {
        QFETCH(QRect, screen);
        QFETCH(QRectF, described);
        QFETCH(QRect, qt);
        const Geometry geometry(screen);
        QCOMPARE(geometry.toQt(described), qt);
        QCOMPARE(geometry.toDescribed(qt), described);
    }

    void keepsFramesUsable_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<Grab>("grab");
        QTest::addColumn<QRect>("usable");

        const QSize minimum(200, 100);
        const Grab anywhere = Grab::Anywhere;
        const Grab title = Grab::ByTopEdge;
        QTest::newRow("on screen: unchanged")
            << QRect(100, 100, 400, 300) << minimum << anywhere << QRect(100, 100, 400, 300);
        QTest::newRow("partly on screen: unchanged")
            << QRect(1800, 900, 400, 300) << minimum << anywhere << QRect(1800, 900, 400, 300);
        QTest::newRow("zero size at the origin grows")
            << QRect(0, 0, 0, 0) << minimum << anywhere << QRect(0, 0, 200, 100);
        // The second screen ends at x = 3200, so the 400 wide frame lands at 2800.
        QTest::newRow("far right comes back to the nearer screen")
            << QRect(5000, 100, 400, 300) << minimum << anywhere << QRect(2800, 100, 400, 300);
        QTest::newRow("far above comes back")
            << QRect(100, -900, 400, 300) << minimum << anywhere << QRect(100, 0, 400, 300);
        // Only 5 pixels reach the screen, since -395 + 400 = 5.
        QTest::newRow("a sliver is not enough")
            << QRect(-395, 100, 400, 300) << minimum << anywhere << QRect(0, 100, 400, 300);
        QTest::newRow("on the second screen")
            << QRect(2500, 100, 400, 300) << minimum << anywhere << QRect(2500, 100, 400, 300);
        // No position fits it, so the size is kept and the top left corner goes to the screen's.
        QTest::newRow("larger than the screen")
            << QRect(-5000, -5000, 4000, 3000) << minimum << anywhere << QRect(0, 0, 4000, 3000);
        // 105 of the 140 rows still show, which is enough when the frame can be grabbed anywhere.
        QTest::newRow("frameless, half above the screen: unchanged")
            << QRect(100, -35, 1230, 140) << minimum << anywhere << QRect(100, -35, 1230, 140);

        // A window with a title bar is moved by it.
        QTest::newRow("title on screen: unchanged")
            << QRect(100, 100, 400, 300) << minimum << title << QRect(100, 100, 400, 300);
        QTest::newRow("dragged half off the right edge: unchanged")
            << QRect(3000, 100, 400, 300) << minimum << title << QRect(3000, 100, 400, 300);
        QTest::newRow("dragged down until only its title shows: unchanged")
            << QRect(100, 1060, 400, 300) << minimum << title << QRect(100, 1060, 400, 300);
        QTest::newRow("across both screens: unchanged")
            << QRect(1700, 500, 600, 300) << minimum << title << QRect(1700, 500, 600, 300);
        // The lower 100 rows are visible, but with Grab::ByTopEdge they don't count.
        QTest::newRow("title above the screen, body on it: comes down")
            << QRect(100, -200, 400, 300) << minimum << title << QRect(100, 0, 400, 300);
        // The second screen is 1024 high, so a top at 1030 misses it, though it would still be on
        // the first; 1024 - 300 = 724.
        QTest::newRow("title below the shorter screen: comes up onto it")
            << QRect(2500, 1030, 400, 300) << minimum << title << QRect(2500, 724, 400, 300);
        QTest::newRow("title off the left edge but for a sliver: comes onto the screen")
            << QRect(-390, 100, 400, 300) << minimum << title << QRect(0, 100, 400, 300);
        QTest::newRow("left on a screen that is gone: wholly on the nearest")
            << QRect(3300, 200, 400, 300) << minimum << title << QRect(2800, 200, 400, 300);
        // Both dimensions exceed the 1920 x 1080 screen, so x moves from 100 to 0 as well.
        QTest::newRow("larger than the screen it comes to: its title on it")
            << QRect(100, -3000, 2000, 1500) << minimum << title << QRect(0, 0, 2000, 1500);
    }

    void keepsFramesUsable()
    {
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        QFETCH(Grab, grab);
        QFETCH(QRect, usable);
        // The expected frames depend on this layout: side by side, meeting at x = 1920, with no
        // screen below y = 1024 on the right.
        const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        QCOMPARE(usableFrame(frame, minimum, screens, grab), usable);
    }
};

QTEST_MAIN(TestGeometry)
#include "test_geometry.moc"
