// A slider look whose knob is a picture: the application's style draws the
// groove, and the picture is stretched over the handle rectangle that style
// computes. Hit testing and metrics are left to the wrapped style, so the
// slider behaves exactly as before; only the handle's painting changes.
// Tick marks are never drawn.
#pragma once

#include <QImage>
#include <QProxyStyle>

class QSlider;

class hidenSlidercell : public QProxyStyle
{
    Q_OBJECT

public:
    // Uses the bundle picture "10".
    hidenSlidercell();
    // A null picture leaves the handle's place empty.
    explicit hidenSlidercell(const QImage &knob);

    const QImage &knobPicture() const { return knobImage; }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;

private:
    QImage knobImage;
};

// Gives one slider the knob-picture look; the style lives as long as the slider.
void useKnobPicture(QSlider *slider);
