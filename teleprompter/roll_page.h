// The script laid out once as a page of large text for the prompter output's
// roll, and drawn in pieces: the page is cut into bands of fixed height,
// each rendered (from the layout) only when it first comes into view and
// kept while it is in use, so a frame copies a few images whatever the
// script's length or the font's size.
#pragma once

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

    // Lays the text out at that width (pixels) in that font and colour.
    void build(const QString &text, const QFont &font, const QColor &color, double width);
    bool isEmpty() const { return m_height <= 0; }
    double height() const { return m_height; }
    double width() const { return m_width; }

    // Draws the page with `top` (page coordinates) at the painter's y = 0,
    // down to `viewHeight`.
    void draw(QPainter &painter, double top, double viewHeight);

    int cachedBands() const { return int(m_bands.size()); }

private:
    struct Band {
        qint64 index = 0;
        QImage image;
    };
    const QImage &band(qint64 index, qreal pixelRatio);

    QTextDocument m_document;
    QColor m_color;
    double m_width = 0;
    double m_height = 0;
    qreal m_ratio = 0;
    std::list<Band> m_bands; // most recently used first
};
