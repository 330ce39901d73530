#include "teleprompter/color_well.h"

#include <QPainter>
#include <QStyleOptionToolButton>

ColorWell::ColorWell(QWidget *parent)
    : QToolButton(parent)
{
    setMinimumSize(48, 24);
    setToolTip(tr("Teleprompter text colour"));
}

void ColorWell::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ColorWell::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    QPainter painter(this);
    const QRect swatch = rect().adjusted(5, 5, -5, -5);
    // A checkerboard shows through a translucent colour.
    const int cell = 4;
    for (int y = swatch.top(); y <= swatch.bottom(); y += cell) {
        for (int x = swatch.left(); x <= swatch.right(); x += cell) {
            const bool dark = ((x - swatch.left()) / cell + (y - swatch.top()) / cell) % 2;
            painter.fillRect(QRect(x, y, cell, cell).intersected(swatch), dark ? QColor(190, 190, 190) : Qt::white);
        }
    }
    painter.fillRect(swatch, m_color);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}
