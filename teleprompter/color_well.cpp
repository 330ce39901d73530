/*
 * Lets several buttons take turns at setting their colour from one dialog. Activating a well
 * releases the one before it, loads its own colour into the panel and then listens for changes.
 * Hiding the panel ends this through an event filter. The file-wide pointer and each well's
 * connection change together, so at most one well follows the panel.
 */
#include "teleprompter/color_well.h"

#include <QColorDialog>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionToolButton>

namespace {

// The well that the colour panel currently sets, if any.
QPointer<ColorWell> activeWell;

} // namespace

QColorDialog *sharedColorPanel()
{
    static QPointer<QColorDialog> shared;
    // Lives as long as the process, like the font panel.
    if (!shared) {
        shared = new QColorDialog;
        shared->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        shared->setModal(false);
    }
    return shared;
}

ColorWell::ColorWell(QWidget *parent)
    : QToolButton(parent)
{
    setMinimumSize(48, 24);
    setToolTip(tr("Teleprompter text colour"));
    connect(this, &QToolButton::clicked, this, &ColorWell::activate);
}

void ColorWell::activate()
{
    // The former well lets go before the panel takes the new colour, or setCurrentColor below
    // would overwrite its colour too.
    if (activeWell && activeWell != this)
        activeWell->deactivate();
    QColorDialog *panel = sharedColorPanel();
    if (!isActive()) {
        // Loaded before connecting, so that showing the well's own colour does not come back as a
        // choice.
        panel->setCurrentColor(m_color);
        m_panelConnection = connect(panel, &QColorDialog::currentColorChanged, this, &ColorWell::setColor);
        panel->installEventFilter(this);
        activeWell = this;
    }
    panel->show();
    panel->raise();
}

void ColorWell::deactivate()
{
    disconnect(m_panelConnection);
    m_panelConnection = {};
    sharedColorPanel()->removeEventFilter(this);
    if (activeWell == this)
        activeWell = nullptr;
}

bool ColorWell::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched == sharedColorPanel())
        deactivate();
    return QToolButton::eventFilter(watched, event);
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
            // Row and column numbers are added and odd sums are dark: offset (4, 0) gives 1, dark;
            // offset (4, 4) gives 2, white.
            const bool dark = ((x - swatch.left()) / cell + (y - swatch.top()) / cell) % 2;
            painter.fillRect(QRect(x, y, cell, cell).intersected(swatch), dark ? QColor(190, 190, 190) : Qt::white);
        }
    }
    painter.fillRect(swatch, m_color);
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the
    // smaller rectangle.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}
