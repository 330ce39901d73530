/*
 * Lays a line of text out as a row of separately shaped segments and paints it through cached
 * image tiles. build() fills the segments, each with its offset from the line's start, and the
 * line's metrics. draw() turns the visible span into tile numbers, tile() finds or renders each
 * one, and drawGlyphs() paints the segments that a tile overlaps. build() has to empty the tile
 * cache, because tile() compares colour, pixel ratio and mirror but neither text nor font.
 */
#include "teleprompter/glyph_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype kSegmentLength = 96;
constexpr int kTileWidth = 512;
// Enough for the widest view on common screens plus the tile coming in.
constexpr size_t kMaxTiles = 10;
// How far back from the nominal end a segment looks for a space to end at.
constexpr qsizetype kSpaceSearch = 48;

// Returns the exclusive end of the segment starting at start. For a start inside the text the
// result is greater than start, which keeps the loop in build() moving. With start 0 in 200
// characters, a space at index 90 gives 91, so the space stays with the segment it ends.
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
    // With no space in reach, a plain cut could split a surrogate pair or a base letter from its
    // combining mark. The cut moves back to the cluster's start, and forward only when that would
    // leave the segment empty.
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
    m_tiles.clear();
    m_width = m_ascent = m_descent = m_overhang = 0;
}

void GlyphLine::build(const QString &rawText, const QFont &font)
{
    clear();
    // The line is drawn as one line: a line or paragraph separator would end
    // a layout's line early and hide the rest of its segment.
    QString text = rawText;
    text.replace(QChar::LineSeparator, QLatin1Char(' ')).replace(QChar::ParagraphSeparator, QLatin1Char(' '));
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
        // Offsets are running sums of the advances, so segments lie in order along the line. The
        // binary searches in visibleRange() depend on that order.
        segment.offset = m_width;
        segment.width = line.isValid() ? line.horizontalAdvance() : 0;
        segment.ascent = line.isValid() ? line.ascent() : m_ascent;
        segment.runs = layout.glyphRuns();
        if (line.isValid()) {
            // A fallback font can be taller than the requested one, so the line box grows to hold
            // the tallest segment.
            m_ascent = std::max(m_ascent, double(line.ascent()));
            m_descent = std::max(m_descent, double(line.descent()));
        }
        m_width += segment.width;
        m_segments.push_back(std::move(segment));
        start = end;
    }
}

// Returns a half-open range of segment indexes. With an overhang of 20 and segments at 0, 400 and
// 800, each 400 wide, the span 512 to 1024 widens to 492 to 1044 and gives {1, 3}.
std::pair<size_t, size_t> GlyphLine::visibleRange(double left, double right) const
{
    const double from = left - m_overhang;
    const double to = right + m_overhang;
    const auto first = std::partition_point(m_segments.begin(), m_segments.end(),
                                            [from](const Segment &s) { return s.offset + s.width < from; });
    const auto last = std::partition_point(first, m_segments.end(), [to](const Segment &s) { return s.offset <= to; });
    return {size_t(first - m_segments.begin()), size_t(last - m_segments.begin())};
}

void GlyphLine::drawGlyphs(QPainter &painter, QPointF topLeft, double left, double right) const
{
    const auto [first, last] = visibleRange(left, right);
    for (size_t i = first; i < last; ++i) {
        const Segment &segment = m_segments[i];
        // Segments share one baseline even when a fallback font made one taller.
        const QPointF origin(topLeft.x() + segment.offset, topLeft.y() + (m_ascent - segment.ascent));
        for (const QGlyphRun &run : segment.runs)
            painter.drawGlyphRun(origin, run);
    }
}

const QImage &GlyphLine::tile(qint64 index, const QColor &color, qreal pixelRatio, const Mirror &mirror)
{
    // Mirror equality leaves out the view's size, so resizing the view keeps the tiles: the size
    // affects where a tile goes, not its pixels.
    if (color != m_tileColor || pixelRatio != m_tileRatio || !(mirror == m_tileMirror)) {
        m_tiles.clear();
        m_tileColor = color;
        m_tileRatio = pixelRatio;
        m_tileMirror = mirror;
    }
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        if (it->index == index) {
            // Splicing relinks the node without copying the image. The returned reference holds
            // until the tile is evicted or the cache is cleared, so it is to be used before the
            // next call.
            m_tiles.splice(m_tiles.begin(), m_tiles, it);
            return m_tiles.front().image;
        }
    }

    const int height = int(std::ceil(this->height()));
    QImage image(QSize(int(std::ceil(kTileWidth * pixelRatio)), int(std::ceil(height * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is moved from.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(color);
        // Shifting by -left puts the tile's own stretch of the line at x 0. A glyph crossing a
        // tile edge is drawn into both tiles and clipped by each image.
        const double left = double(index) * kTileWidth;
        drawGlyphs(painter, QPointF(-left, 0), left, left + kTileWidth);
    }
    m_tiles.push_front({index, mirror.piece(std::move(image))});
    if (m_tiles.size() > kMaxTiles)
        m_tiles.pop_back();
    return m_tiles.front().image;
}

void GlyphLine::draw(QPainter &painter, QPointF topLeft, double visibleLeft, double visibleRight, const QColor &color,
                     const Mirror &mirror)
{
    if (m_segments.empty() || visibleRight <= visibleLeft)
        return;
    // Tiles start at whole pixels of the view, so each lands on the pixel grid.
    const QPointF origin(std::round(topLeft.x()), std::round(topLeft.y()));
    // From here on in line coordinates. With the origin at -1000 and a view from 0 to 800, a long
    // line gives 1000 to 1800, which is tiles 1 to 3.
    const double from = std::max(visibleLeft - origin.x(), 0.0);
    const double to = std::min(visibleRight - origin.x(), m_width + m_overhang);
    if (to <= from)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const auto firstTile = qint64(std::floor(from / kTileWidth));
    const auto lastTile = qint64(std::floor(to / kTileWidth));
    for (qint64 index = firstTile; index <= lastTile; ++index) {
        const QImage &image = tile(index, color, ratio, mirror);
        const QRectF place(QPointF(origin.x() + double(index) * kTileWidth, origin.y()), image.deviceIndependentSize());
        painter.drawImage(mirror.topLeftOf(place), image);
    }
}
