#include "chrome/hiden_slidercell.h"

#include "app/bundle_resources.h"

#include <QApplication>
#include <QPainter>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

// A fresh copy of the application's style for the proxy to own (the proxy
// deletes its base, so the application's own instance cannot be handed over).
// A style set by the program under no factory name gives nullptr, and the
// proxy then falls back to the platform's default style.
QStyle *copyOfApplicationStyle()
{
    const QString name = QApplication::style()->name();
    return name.isEmpty() ? nullptr : QStyleFactory::create(name);
}

} // namespace

hidenSlidercell::hidenSlidercell()
    : hidenSlidercell(bundleImage(QStringLiteral("10")))
{ }

hidenSlidercell::hidenSlidercell(const QImage &knob)
    : QProxyStyle(copyOfApplicationStyle())
    , knobImage(knob)
{ }

void hidenSlidercell::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                         const QWidget *widget) const
{
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_Slider || !slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }

    // The tick position stays as it is: the wrapped style places the groove
    // and the handle by it, and the picture must land where the handle is.
    QStyleOptionSlider grooveOnly(*slider);
    grooveOnly.subControls = slider->subControls & SC_SliderGroove;
    QProxyStyle::drawComplexControl(control, &grooveOnly, painter, widget);

    if (knobImage.isNull() || !(slider->subControls & SC_SliderHandle))
        return;
    const QRect knob = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(1.0);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn through the painter's scaling rather than pre-scaled, so a
    // high-density screen gets the picture's full resolution.
    painter->drawImage(QRectF(knob), knobImage);
    painter->restore();
}

QRect hidenSlidercell::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                                      const QWidget *widget) const
{
    if (control == CC_Slider && subControl == SC_SliderTickmarks)
        return QRect();
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

void useKnobPicture(QSlider *slider)
{
    auto *style = new hidenSlidercell;
    style->setParent(slider);
    slider->setStyle(style);
}
