// The script laid out once as a page of large text for the prompter output's
// roll, and drawn in pieces: the page is cut into bands of fixed height,
// each rendered (from the layout) only when it first comes into view and
// kept while it is in use, so a frame copies a few images whatever the
// script's length or the font's size.
#pragma once

#include "teleprompter/mirror.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QTextDocument>

#include <list>

class QPainter;

class RollPage
{
public:
    RollPage();

    // Lays the text out at that width (pixels) in that font and colour, on
    // an opaque background: the pieces are copied, not blended. The page is
    // at least `minimumHeight` tall, its background below a short text, so a
    // frame copies the same whatever the text's length.
    void build(const QString &text, const QFont &font, const QColor &color, const QColor &background, double width,
               double minimumHeight = 0);
    bool isEmpty() const { return m_height <= 0; }
    double height() const { return m_height; }
    double width() const { return m_width; }

    // Draws the page with `top` (page coordinates) at the painter's y = 0,
    // down to `viewHeight`; a mirror places each piece at its mirrored place.
    // Returns how far down the view the page reaches (the rest is not drawn).
    double draw(QPainter &painter, double top, double viewHeight, const Mirror &mirror = {});

    // Renders the bands just beyond the view either way, between frames, so
    // the frame that brings one into view only copies it.
    void prepare(double top, double viewHeight, qreal pixelRatio, const Mirror &mirror = {});

    int cachedBands() const { return int(m_bands.size()); }

private:
    struct Band {
        qint64 index = 0;
        QImage image;
    };
    const QImage &band(qint64 index, qreal pixelRatio, const Mirror &mirror);
    void keep(qreal pixelRatio, const Mirror &mirror);

    QTextDocument m_document;
    QColor m_color;
    QColor m_background;
    double m_width = 0;
    double m_height = 0;
    qreal m_ratio = 0;
    Mirror m_mirror;
    std::list<Band> m_bands; // most recently used first
};
