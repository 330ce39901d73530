/*
 * Keeps the bar's length as a fraction from 0 to 1, which setLevel updates and paintEvent draws. A
 * louder level shows at once; a quieter one lets the bar sink only by the time since the last
 * setLevel call, so the calls must keep coming for it to empty.
 */
#include "chrome/level_meter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFloorDb = -60.0;
// How fast the bar falls, in bar lengths per second.
constexpr double kFallPerSecond = 1.5;

} // namespace

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(tr("Microphone level"));
    m_sinceSet.start();
}

void LevelMeter::setLevel(double dbfs)
{
    // -30 dBFS gives 30 / 60 = 0.5; infinities and NaN count as silence.
    const double part = std::isfinite(dbfs) ? std::clamp((dbfs - kFloorDb) / -kFloorDb, 0.0, 1.0) : 0.0;
    const double fallen = std::max(0.0, m_shown - kFallPerSecond * double(m_sinceSet.restart()) / 1000.0);
    const double shown = std::max(part, fallen);
    if (shown != m_shown) {
        m_shown = shown;
        update();
    }
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRect(frame);
    if (m_shown <= 0)
        return;
    QRectF bar = frame.adjusted(1.5, 1.5, -1.5, -1.5);
    bar.setWidth(bar.width() * m_shown);
    painter.setPen(Qt::NoPen);
    // The colour changes above -6 dBFS: 54 / 60 = 0.9.
    painter.setBrush(m_shown > 0.9 ? QColor(220, 60, 40) : QColor(60, 170, 80));
    painter.drawRect(bar);
}
