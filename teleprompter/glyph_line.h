// One line of text laid out once and drawn in pieces.
//
// The text is cut into short segments (at spaces where it can be, never
// inside a grapheme), each shaped on its own. A redraw draws only the
// segments that fall inside the visible span, so its cost does not grow with
// the length of the text, and no single layout grows past the range in which
// Qt's fixed-point positions stay exact.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QString>
#include <vector>

class QPainter;

class GlyphLine
{
public:
    void build(const QString &text, const QFont &font);
    void clear();

    bool isBuiltFor(const QString &text, const QFont &font) const;
    bool isEmpty() const { return m_segments.empty(); }

    // Advance width of the whole line.
    double width() const { return m_width; }
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    double height() const { return m_ascent + m_descent; }

    // Draws with the painter's pen; topLeft is the top-left corner of the
    // line box; only segments overlapping [visibleLeft, visibleRight] are drawn.
    void draw(QPainter &painter, QPointF topLeft, double visibleLeft, double visibleRight) const;

    // Number of segments a draw of that span would touch (for benchmarks and tests).
    int segmentsInSpan(double left, double right) const;

private:
    struct Segment {
        double offset = 0;
        double width = 0;
        double ascent = 0;
        QList<QGlyphRun> runs;
    };

    std::pair<size_t, size_t> visibleRange(double left, double right) const;

    std::vector<Segment> m_segments;
    QString m_text;
    QFont m_font;
    double m_width = 0;
    double m_ascent = 0;
    double m_descent = 0;
    double m_overhang = 0;
};
