// One line of text laid out once and drawn in pieces.
//
// The text is cut into short segments (at spaces where it can be, never
// inside a grapheme), each shaped on its own, so no single layout grows past
// the range in which Qt's fixed-point positions stay exact. The line is drawn
// through a few pre-rendered tiles of fixed width: a frame copies the tiles
// that fall inside the view, and a tile is rendered (from the segments that
// overlap it) only when it first comes into view. Neither depends on the
// length of the text.
#pragma once

#include "teleprompter/mirror.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QString>
#include <list>
#include <vector>

class QPainter;

class GlyphLine
{
public:
    void build(const QString &text, const QFont &font);
    void clear();

    bool isEmpty() const { return m_segments.empty(); }

    // Advance width of the whole line.
    double width() const { return m_width; }
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    double height() const { return m_ascent + m_descent; }

    // Draws the part of the line inside [visibleLeft, visibleRight] (painter
    // coordinates) in the given colour; topLeft is the top-left corner of the
    // line box. A mirror places each piece at its mirrored place, mirrored.
    void draw(QPainter &painter, QPointF topLeft, double visibleLeft, double visibleRight, const QColor &color,
              const Mirror &mirror = {});

    // Draws the glyphs of every segment overlapping [left, right] (line
    // coordinates) with the painter's pen, the line's origin at topLeft.
    void drawGlyphs(QPainter &painter, QPointF topLeft, double left, double right) const;

    int cachedTiles() const { return int(m_tiles.size()); }

private:
    struct Segment {
        double offset = 0;
        double width = 0;
        double ascent = 0;
        QList<QGlyphRun> runs;
    };

    struct Tile {
        qint64 index = 0;
        QImage image;
    };

    std::pair<size_t, size_t> visibleRange(double left, double right) const;
    const QImage &tile(qint64 index, const QColor &color, qreal pixelRatio, const Mirror &mirror);

    std::vector<Segment> m_segments;
    double m_width = 0;
    double m_ascent = 0;
    double m_descent = 0;
    double m_overhang = 0;

    // Most recently used first.
    std::list<Tile> m_tiles;
    QColor m_tileColor;
    qreal m_tileRatio = 0;
    Mirror m_tileMirror;
};
