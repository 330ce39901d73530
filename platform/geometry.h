// Window frames in two coordinate systems.
//
// A "described" frame is (x, y, width, height) in points with the origin at
// the bottom-left corner of the primary screen and y growing upwards: the
// form the settings store and every frame computation use. Qt places windows
// by their top-left corner in virtual-desktop coordinates. All conversions
// between the two go through this helper.
#pragma once

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>

class Geometry
{
public:
    // primaryScreen: the primary screen's geometry in Qt coordinates.
    explicit Geometry(const QRect &primaryScreen);

    // The current primary screen of the running application.
    static Geometry forPrimaryScreen();

    QRect toQt(const QRectF &described) const;
    QRectF toDescribed(const QRect &qt) const;

private:
    QRect m_primary;
};

// Where the user takes hold of a window to move it: a window with a title
// bar by the band along its top edge, a frameless one anywhere.
enum class Grab { ByTopEdge, Anywhere };

// A frame the window can be used in: at least `minimum` in size, and when
// too little of the part it is moved by lies on any one screen to be
// grabbed (a frame left on a screen that is gone, or off every screen),
// moved onto the nearest screen, wholly where it fits. Frames that can be
// grabbed come back unchanged, however much of them lies off screen.
QRect usableFrame(const QRect &frame, const QSize &minimum, const QList<QRect> &screens, Grab grab);
