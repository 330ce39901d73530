// Converting frames between the described bottom-left coordinates and Qt's,
// and keeping stored frames usable.
#include "platform/geometry.h"

#include <QTest>

// Checks Geometry and usableFrame() from tables of rectangles. Each _data() slot fills the rows
// that Qt Test feeds, one at a time, to the slot of the same name without the suffix. Conversions
// are compared in both directions from the same row, so a row holds only if toQt() and
// toDescribed() undo each other.
class TestGeometry : public QObject
{
    Q_OBJECT

private slots:
    void convertsBothWays_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRectF>("described");
        QTest::addColumn<QRect>("qt");

        const QRect fullHd(0, 0, 1920, 1080);
        // The described y is the bottom edge measured up from the screen's bottom, so Qt's top is
        // the screen height less y and height: 1080 - (420 + 364) = 296.
        QTest::newRow("VCR window") << fullHd << QRectF(100, 420, 426, 364) << QRect(100, 296, 426, 364);
        QTest::newRow("document window") << fullHd << QRectF(530, 205, 800, 306) << QRect(530, 569, 800, 306);
        QTest::newRow("teleprompter") << fullHd << QRectF(100, 130, 1230, 70) << QRect(100, 880, 1230, 70);
        QTest::newRow("capture drawer closed") << fullHd << QRectF(126, 514, 374, 240) << QRect(126, 326, 374, 240);
        QTest::newRow("teleprompter drawer closed")
            << fullHd << QRectF(100, 520, 426, 240) << QRect(100, 320, 426, 240);
        QTest::newRow("below the screen") << fullHd << QRectF(0, -100, 50, 50) << QRect(0, 1130, 50, 50);
        // The screen's own origin has to be added: x is 1280 + 100 = 1380, and y is 200 + 1080 -
        // (420 + 364) = 496.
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
        QTest::addColumn<QRect>("usable");

        const QSize minimum(200, 100);
        QTest::newRow("on screen: unchanged") << QRect(100, 100, 400, 300) << minimum << QRect(100, 100, 400, 300);
        QTest::newRow("partly on screen: unchanged")
            << QRect(1800, 900, 400, 300) << minimum << QRect(1800, 900, 400, 300);
        QTest::newRow("zero size at the origin grows") << QRect(0, 0, 0, 0) << minimum << QRect(0, 0, 200, 100);
        // The right edge is pulled back to the second screen's: 1920 + 1280 - 400 = 2800. The
        // height on the screen is left alone.
        QTest::newRow("far right comes back to the nearer screen")
            << QRect(5000, 100, 400, 300) << minimum << QRect(2800, 100, 400, 300);
        QTest::newRow("far above comes back") << QRect(100, -900, 400, 300) << minimum << QRect(100, 0, 400, 300);
        // Only 5 pixels of the width show here (-395 + 400), so the frame is moved fully on. The
        // 1800,900 row above shows far more and stays put.
        QTest::newRow("a sliver is not enough") << QRect(-395, 100, 400, 300) << minimum << QRect(0, 100, 400, 300);
        QTest::newRow("on the second screen") << QRect(2500, 100, 400, 300) << minimum << QRect(2500, 100, 400, 300);
        // Nothing is shrunk to fit: the size stays 4000 by 3000 and the top left corner goes to
        // the screen's origin.
        QTest::newRow("larger than the screen")
            << QRect(-5000, -5000, 4000, 3000) << minimum << QRect(0, 0, 4000, 3000);
    }

    void keepsFramesUsable()
    {
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        QFETCH(QRect, usable);
        const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        QCOMPARE(usableFrame(frame, minimum, screens), usable);
    }
};

QTEST_MAIN(TestGeometry)
#include "test_geometry.moc"
