// The knob-picture slider look: where the picture lands, what is never
// drawn, and that the slider still works without a picture.
#include "chrome/float_slider.h"
#include "chrome/hiden_slidercell.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

const QRgb kMagenta = qRgb(255, 0, 255);

// Not square, so a picture kept in proportion would not fill a square handle.
QImage solidPicture()
{
    QImage picture(12, 5, QImage::Format_ARGB32);
    picture.fill(kMagenta);
    return picture;
}

// The application's style, except that it gives tick marks a place, as some
// desktop styles do.
class TickPlacingStyle : public QProxyStyle
{
public:
    TickPlacingStyle()
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    { }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget) const override
    {
        if (control == CC_Slider && subControl == SC_SliderTickmarks)
            return option->rect.adjusted(0, 0, 0, -option->rect.height() / 2);
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
};

// A FloatSlider that lets the test see the option its style is given.
class ProbeSlider : public FloatSlider
{
public:
    QStyleOptionSlider styleOption() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return option;
    }
};

// A 200×30 slider, shown, with the look given a chosen picture. The style is
// a child of the slider, as useKnobPicture() makes it.
struct StyledSlider {
    explicit StyledSlider(const QImage &knob, QSlider::TickPosition ticks = QSlider::NoTicks)
    {
        look = new hidenSlidercell(knob);
        look->setParent(&slider);
        slider.setStyle(look);
        slider.setTickPosition(ticks);
        slider.setTickInterval(10);
        slider.resize(200, 30);
        slider.show();
    }

    QImage picture() { return slider.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Where the application's own style puts the handle for the current value.
    QRect handleRect() const
    {
        const QStyleOptionSlider option = slider.styleOption();
        return QApplication::style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    }

    // The application's own style drawing the groove alone over the
    // slider's background: all the look may show when it has no picture.
    QImage grooveOnly() const
    {
        QImage image(slider.size(), QImage::Format_RGB32);
        image.fill(slider.palette().color(slider.backgroundRole()));
        QStyleOptionSlider option = slider.styleOption();
        option.subControls = QStyle::SC_SliderGroove;
        QPainter painter(&image);
        QApplication::style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, &slider);
        return image;
    }

    ProbeSlider slider;
    hidenSlidercell *look;
};

// The pixels of the given colour, as the smallest rectangle holding them,
// and whether every pixel in that rectangle has the colour.
struct Patch {
    QRect bounds;
    bool solid = true;
};

Patch findPatch(const QImage &image, QRgb colour)
{
    Patch patch;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                patch.bounds |= QRect(x, y, 1, 1);
    for (int y = patch.bounds.top(); y <= patch.bounds.bottom(); ++y)
        for (int x = patch.bounds.left(); x <= patch.bounds.right(); ++x)
            patch.solid = patch.solid && image.pixel(x, y) == colour;
    return patch;
}

} // namespace

class TestKnobSlider : public QObject
{
    Q_OBJECT

private slots:
    void pictureFillsTheHandleAndFollowsTheValue()
    {
        StyledSlider styled(solidPicture());
        QList<QRect> handles;
        for (const float value : {0.2f, 0.8f}) {
            styled.slider.setFloatValue(value);
            const QRect handle = styled.handleRect();
            QVERIFY(!handle.isEmpty());
            const Patch patch = findPatch(styled.picture(), kMagenta);
            QCOMPARE(patch.bounds, handle);
            QVERIFY(patch.solid);
            handles.append(handle);
        }
        QVERIFY(handles[1].left() > handles[0].right());
    }

    void tickMarksAreNeverThere_data()
    {
        QTest::addColumn<QSlider::TickPosition>("ticks");
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::newRow("none") << QSlider::NoTicks << Qt::Horizontal;
        QTest::newRow("above") << QSlider::TicksAbove << Qt::Horizontal;
        QTest::newRow("below") << QSlider::TicksBelow << Qt::Horizontal;
        QTest::newRow("both sides") << QSlider::TicksBothSides << Qt::Horizontal;
        QTest::newRow("vertical, both sides") << QSlider::TicksBothSides << Qt::Vertical;
    }

    void tickMarksAreNeverThere()
    {
        QFETCH(QSlider::TickPosition, ticks);
        QFETCH(Qt::Orientation, orientation);
        StyledSlider styled(QImage(), ticks);
        styled.look->setBaseStyle(new TickPlacingStyle);
        styled.slider.setOrientation(orientation);
        styled.slider.resize(orientation == Qt::Horizontal ? QSize(200, 30) : QSize(30, 200));
        styled.slider.setFloatValue(0.5f);

        const QStyleOptionSlider option = styled.slider.styleOption();
        QCOMPARE(styled.slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderTickmarks,
                                                       &styled.slider),
                 QRect());
        // No picture: the groove is all there is — no ticks, no handle.
        QCOMPARE(styled.picture(), styled.grooveOnly());
    }

    void withoutPictureTheSliderStillMoves()
    {
        StyledSlider styled{QImage()};
        styled.slider.setFloatValue(0.0f);
        QVERIFY(QTest::qWaitForWindowExposed(&styled.slider));
        QVERIFY(styled.picture() == styled.grooveOnly());
        QSignalSpy moved(&styled.slider, &FloatSlider::floatValueChanged);

        // A drag from the (invisible) handle to the far end of the groove.
        const QPoint grip = styled.handleRect().center();
        const QPoint end(styled.slider.width() - 2, grip.y());
        QTest::mousePress(&styled.slider, Qt::LeftButton, {}, grip);
        QTest::mouseMove(&styled.slider, (grip + end) / 2);
        QTest::mouseMove(&styled.slider, end);
        QTest::mouseRelease(&styled.slider, Qt::LeftButton, {}, end);
        QCOMPARE(styled.slider.floatValue(), 1.0f);
        QVERIFY(!moved.isEmpty());

        // A click on the groove away from the handle pages toward the click.
        QTest::mouseClick(&styled.slider, Qt::LeftButton, {}, QPoint(4, grip.y()));
        QVERIFY(styled.slider.floatValue() < 1.0f);
    }

    void bundlePictureIsTheDefaultKnob()
    {
        const hidenSlidercell look;
        QVERIFY(!look.knobPicture().isNull());
    }
};

QTEST_MAIN(TestKnobSlider)
#include "test_knob_slider.moc"
