// Text for a prompter's glass: a view drawn back to front, upside down, or
// both. The mirror is a transform of the drawing, not a second layout: each
// pre-rendered piece is kept mirrored and copied to its mirrored place, so a
// mirrored frame costs what a plain one does.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

struct Mirror {
    bool horizontally = false;
    bool vertically = false;
    QSizeF view; // the view the pieces are placed in

    bool any() const { return horizontally || vertically; }
    bool operator==(const Mirror &other) const
    {
        return horizontally == other.horizontally && vertically == other.vertically;
    }

    // The top-left corner of the piece drawn plain at `place`.
    QPointF topLeftOf(const QRectF &place) const
    {
        return {horizontally ? view.width() - place.right() : place.left(),
                vertically ? view.height() - place.bottom() : place.top()};
    }
    // A piece as it is drawn: mirrored the same way.
    QImage piece(QImage image) const { return any() ? image.mirrored(horizontally, vertically) : image; }
};
