/*
 * Turns a laid-out text document into cached image strips and copies the visible ones to a
 * painter. build() lays out the text and must come first, as an empty page draws nothing. After
 * that, draw() and prepare() both fetch strips through band(), which returns a kept one or renders
 * it. The list of strips is ordered by use, and the one unused longest is dropped when it grows
 * too long. Strips fit one layout, pixel ratio and mirror, so a change in one of these empties the
 * list.
 */
#include "teleprompter/roll_page.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextFrame>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBandHeight = 256;
// Enough for a screen of bands and the next coming in.
constexpr size_t kMostBands = 16;

} // namespace

RollPage::RollPage()
{
    // The text is only ever replaced whole, so an undo history would be of no use.
    m_document.setUndoRedoEnabled(false);
}

void RollPage::build(const QString &text, const QFont &font, const QColor &color, const QColor &background,
                     double width, double minimumHeight)
{
    // Images of the former layout must not be drawn with the new one.
    m_bands.clear();
    m_color = color;
    m_background = background;
    // At least 1, so that the layout has a real width to wrap at and the band images are not
    // empty.
    m_width = std::max(1.0, width);
    m_document.setDefaultFont(font);
    // Room on either side, as a prompter's page has.
    m_document.setDocumentMargin(std::round(font.pixelSize() > 0 ? font.pixelSize() * 0.5 : 24.0));
    m_document.setPlainText(text);
    m_document.setTextWidth(m_width);
    m_height = std::max(m_document.documentLayout()->documentSize().height(), minimumHeight);
}

double RollPage::draw(QPainter &painter, double top, double viewHeight, const Mirror &mirror)
{
    if (isEmpty() || viewHeight <= 0)
        return 0;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    keep(ratio, mirror);
    // Bands start at whole pixels of the view, so each lands on the pixel grid.
    const double origin = std::round(top);
    const double from = std::max(origin, 0.0);
    const double to = std::min(origin + viewHeight, m_height);
    if (to <= from)
        return 0;
    const auto first = qint64(std::floor(from / kBandHeight));
    // The end is exclusive, hence the - 1: a view ending at 512 needs band 1 last, not band 2.
    const auto last = qint64(std::floor((to - 1) / kBandHeight));
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    double reached = 0;
    for (qint64 index = first; index <= last; ++index) {
        const QImage &image = band(index, ratio, mirror);
        const QRectF whole(QPointF(0, double(index) * kBandHeight - origin), image.deviceIndependentSize());
        // Only the part inside the view is copied.
        const QRectF place = whole.intersected(QRectF(0, 0, m_width, viewHeight));
        // The image is already mirrored, so the offset into it is measured between the mirrored
        // corners. It is then scaled by the ratio, because drawImage takes the source in the
        // image's own pixels.
        QRectF source(mirror.topLeftOf(place) - mirror.topLeftOf(whole), place.size());
        source = QRectF(source.topLeft() * ratio, source.size() * ratio);
        painter.drawImage(QRectF(mirror.topLeftOf(place), place.size()), image, source);
        reached = place.bottom();
    }
    painter.setCompositionMode(mode);
    return std::min(reached, viewHeight);
}

void RollPage::keep(qreal pixelRatio, const Mirror &mirror)
{
    // Bands are kept for one pixel ratio and one mirror.
    if (pixelRatio != m_ratio || !(mirror == m_mirror)) {
        m_bands.clear();
        m_ratio = pixelRatio;
        m_mirror = mirror;
    }
}

void RollPage::prepare(double top, double viewHeight, qreal pixelRatio, const Mirror &mirror)
{
    if (isEmpty())
        return;
    keep(pixelRatio, mirror);
    const double origin = std::round(top);
    // The first row below the view and the last one above it. With the view 200 to 1280, row 1280
    // lies in band 5, which is not visible yet and is rendered now; row 199 is in band 0, which
    // the view already uses.
    for (const double y : {origin + viewHeight, origin - 1}) {
        if (y < 0 || y >= m_height)
            continue;
        const auto index = qint64(std::floor(y / kBandHeight));
        if (std::none_of(m_bands.cbegin(), m_bands.cend(), [index](const Band &b) { return b.index == index; })) {
            band(index, pixelRatio, mirror);
            // Not yet in use: it goes behind those that are.
            m_bands.splice(m_bands.end(), m_bands, m_bands.begin());
        }
    }
}

// The reference stays good only until the band is dropped or the list cleared, so callers use it
// before asking for others.
const QImage &RollPage::band(qint64 index, qreal pixelRatio, const Mirror &mirror)
{
    for (auto it = m_bands.begin(); it != m_bands.end(); ++it) {
        if (it->index == index) {
            m_bands.splice(m_bands.begin(), m_bands, it);
            return m_bands.front().image;
        }
    }
    // Rounded up so a fractional ratio leaves no column or row out: a width of 1001 at 1.25 takes
    // 1252 pixels.
    QImage image(QSize(int(std::ceil(m_width * pixelRatio)), int(std::ceil(kBandHeight * pixelRatio))),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(m_background);
    {
        // The inner block ends the painter before the image is moved away below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Shifts the page so the band's top row lands on the image's first; clip and drawing then
        // use page coordinates.
        painter.translate(0, -double(index) * kBandHeight);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, m_color);
        context.clip = QRectF(0, double(index) * kBandHeight, m_width, kBandHeight);
        painter.setClipRect(context.clip);
        m_document.documentLayout()->draw(&painter, context);
    }
    m_bands.push_front({index, mirror.piece(std::move(image))});
    // The new band is at the front, so it is never the one dropped.
    if (m_bands.size() > kMostBands)
        m_bands.pop_back();
    return m_bands.front().image;
}
