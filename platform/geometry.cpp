/*
 * Mirrors window frames between the y-up and the y-down system by way of the primary screen's
 * rectangle, and brings frames that cannot be grabbed back onto a screen. The conversions depend
 * on the rectangle given at construction, so a changed primary screen needs a new object. The
 * frame repair is separate and works in Qt coordinates alone.
 */
#include "platform/geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <limits>

namespace {

// How much of a window must lie on a screen for it to be grabbed and moved;
// the height is also that of the band along the top of a window with a
// title bar (no title bar is lower).
constexpr int kGrabWidth = 40;
constexpr int kGrabHeight = 20;

int toInt(double value)
{
    return int(std::lround(value));
}

// Zero when they overlap. QRect's right and bottom are inclusive, so rectangles that just touch
// are 1 apart: right 99, left 100.
qint64 squaredDistance(const QRect &a, const QRect &b)
{
    const qint64 dx = std::max({qint64(0), qint64(b.left()) - a.right(), qint64(a.left()) - b.right()});
    const qint64 dy = std::max({qint64(0), qint64(b.top()) - a.bottom(), qint64(a.top()) - b.bottom()});
    return dx * dx + dy * dy;
}

} // namespace

Geometry::Geometry(const QRect &primaryScreen)
    : m_primary(primaryScreen)
{ }

Geometry Geometry::forPrimaryScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return Geometry(screen ? screen->geometry() : QRect());
}

QRect Geometry::toQt(const QRectF &described) const
{
    // With a primary screen 1080 high at top 0, a frame at y 100 and 300 high gets top 680.
    const double top = m_primary.top() + m_primary.height() - (described.y() + described.height());
    return QRect(toInt(m_primary.left() + described.x()), toInt(top), toInt(described.width()),
                 toInt(described.height()));
}

QRectF Geometry::toDescribed(const QRect &qt) const
{
    const double bottom = m_primary.top() + m_primary.height() - (double(qt.y()) + qt.height());
    return QRectF(double(qt.x()) - m_primary.left(), bottom, qt.width(), qt.height());
}

QRect usableFrame(const QRect &frame, const QSize &minimum, const QList<QRect> &screens, Grab grab)
{
    QRect result(frame.topLeft(), frame.size().expandedTo(minimum));
    if (screens.isEmpty())
        return result;

    const QRect held = grab == Grab::ByTopEdge
                           ? QRect(result.topLeft(), QSize(result.width(), std::min(kGrabHeight, result.height())))
                           : result;
    for (const QRect &screen : screens) {
        const QRect shown = screen.intersected(held);
        // A held part smaller than the grab size has to be shown whole on that axis.
        if (shown.width() >= std::min(kGrabWidth, held.width())
            && shown.height() >= std::min(kGrabHeight, held.height()))
            return result;
    }

    const QRect *nearest = &screens.first();
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QRect &screen : screens) {
        const qint64 distance = squaredDistance(result, screen);
        if (distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    const QRect &target = *nearest;
    // The inner max keeps the bounds in order for a window wider than the screen, which then
    // starts at its left edge. Screen 0 to 1919, width 800: x 2500 becomes 1120.
    const int x = std::clamp(result.x(), target.left(), std::max(target.left(), target.right() + 1 - result.width()));
    const int y = std::clamp(result.y(), target.top(), std::max(target.top(), target.bottom() + 1 - result.height()));
    result.moveTo(x, y);
    return result;
}
