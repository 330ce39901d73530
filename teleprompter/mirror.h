// Text for a prompter's glass: a view of that size drawn back to front,
// upside down, or both, by a transform of the drawing, not a second layout.
#pragma once

#include <QSize>
#include <QTransform>

inline QTransform mirrorTransform(QSize size, bool horizontally, bool vertically)
{
    QTransform mirror;
    if (horizontally)
        mirror.translate(size.width(), 0).scale(-1, 1);
    if (vertically)
        mirror.translate(0, size.height()).scale(1, -1);
    return mirror;
}
