#include "teleprompter/glyph_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>

namespace {

constexpr qsizetype kSegmentLength = 96;
// How far back from the nominal end a segment looks for a space to end at.
constexpr qsizetype kSpaceSearch = 48;

qsizetype segmentEnd(const QString &text, qsizetype start)
{
    const qsizetype size = text.size();
    if (size - start <= kSegmentLength)
        return size;
    const qsizetype nominal = start + kSegmentLength;
    for (qsizetype i = nominal; i > nominal - kSpaceSearch; --i) {
        if (text.at(i - 1).isSpace())
            return i;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(nominal);
    if (!graphemes.isAtBoundary()) {
        const qsizetype previous = graphemes.toPreviousBoundary();
        if (previous > start)
            return previous;
        const qsizetype next = graphemes.toNextBoundary();
        return next > start ? next : size;
    }
    return nominal;
}

} // namespace

void GlyphLine::clear()
{
    m_segments.clear();
    m_text.clear();
    m_width = m_ascent = m_descent = m_overhang = 0;
}

bool GlyphLine::isBuiltFor(const QString &text, const QFont &font) const
{
    return m_font == font && m_text.size() == text.size() && m_text == text
           && (!m_segments.empty() || text.isEmpty());
}

void GlyphLine::build(const QString &text, const QFont &font)
{
    clear();
    m_text = text;
    m_font = font;
    const QFontMetricsF metrics(font);
    m_ascent = metrics.ascent();
    m_descent = metrics.descent();
    // Italic glyphs and wide marks may reach past their advance.
    m_overhang = metrics.height();

    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = segmentEnd(text, start);
        QTextLayout layout(text.mid(start, end - start), font);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setPosition(QPointF(0, 0));
        layout.endLayout();

        Segment segment;
        segment.offset = m_width;
        segment.width = line.isValid() ? line.horizontalAdvance() : 0;
        segment.ascent = line.isValid() ? line.ascent() : m_ascent;
        segment.runs = layout.glyphRuns();
        if (line.isValid()) {
            m_ascent = std::max(m_ascent, double(line.ascent()));
            m_descent = std::max(m_descent, double(line.descent()));
        }
        m_width += segment.width;
        m_segments.push_back(std::move(segment));
        start = end;
    }
}

std::pair<size_t, size_t> GlyphLine::visibleRange(double left, double right) const
{
    const double from = left - m_overhang;
    const double to = right + m_overhang;
    const auto first = std::partition_point(m_segments.begin(), m_segments.end(),
                                            [from](const Segment &s) { return s.offset + s.width < from; });
    const auto last = std::partition_point(first, m_segments.end(),
                                           [to](const Segment &s) { return s.offset <= to; });
    return {size_t(first - m_segments.begin()), size_t(last - m_segments.begin())};
}

int GlyphLine::segmentsInSpan(double left, double right) const
{
    const auto [first, last] = visibleRange(left, right);
    return int(last - first);
}

void GlyphLine::draw(QPainter &painter, QPointF topLeft, double visibleLeft, double visibleRight) const
{
    const auto [first, last] = visibleRange(visibleLeft - topLeft.x(), visibleRight - topLeft.x());
    for (size_t i = first; i < last; ++i) {
        const Segment &segment = m_segments[i];
        // Segments share one baseline even when a fallback font made one taller.
        const QPointF origin(topLeft.x() + segment.offset, topLeft.y() + (m_ascent - segment.ascent));
        for (const QGlyphRun &run : segment.runs)
            painter.drawGlyphRun(origin, run);
    }
}
