// Text for a prompter's glass: a view drawn back to front, upside down, or
// both. The mirror is a transform of the drawing, not a second layout: each
// pre-rendered piece is kept mirrored (pixel for pixel the plain one, back to
// front) and copied to its mirrored place, so a mirrored frame costs what a
// plain one does.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <algorithm>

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

    // A piece as it is kept: mirrored the same way.
    QImage piece(QImage image) const { return any() ? image.mirrored(horizontally, vertically) : image; }

    // What mirrors a drawing within an area of that size: the whole view,
    // for large text shown for a moment.
    QTransform within(QSizeF area) const
    {
        QTransform mirror;
        if (horizontally)
            mirror.translate(area.width(), 0).scale(-1, 1);
        if (vertically)
            mirror.translate(0, area.height()).scale(1, -1);
        return mirror;
    }
};

// Large text in the middle of the view, mirrored as the view is.
inline void drawOverlay(QPainter &painter, const QString &text, QFont font, const QColor &color, const Mirror &mirror)
{
    if (text.isEmpty())
        return;
    painter.save();
    painter.setTransform(mirror.within(mirror.view));
    font.setPixelSize(std::max(8, int(mirror.view.height() * 0.6)));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(QPointF(0, 0), mirror.view), Qt::AlignCenter, text);
    painter.restore();
}
