#include "teleprompter/roll_page.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextFrame>

#include <cmath>

namespace {

constexpr int kBandHeight = 256;
// Enough for a screen of bands and the next coming in.
constexpr size_t kMostBands = 16;

} // namespace

RollPage::RollPage()
{
    m_document.setUndoRedoEnabled(false);
}

void RollPage::build(const QString &text, const QFont &font, const QColor &color, double width)
{
    m_bands.clear();
    m_color = color;
    m_width = std::max(1.0, width);
    m_document.setDefaultFont(font);
    // Room on either side, as a prompter's page has.
    m_document.setDocumentMargin(std::round(font.pixelSize() > 0 ? font.pixelSize() * 0.5 : 24.0));
    m_document.setPlainText(text);
    m_document.setTextWidth(m_width);
    m_height = m_document.documentLayout()->documentSize().height();
}

void RollPage::draw(QPainter &painter, double top, double viewHeight)
{
    if (isEmpty() || viewHeight <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (ratio != m_ratio) {
        m_bands.clear();
        m_ratio = ratio;
    }
    // Bands start at whole pixels of the view, so each lands on the pixel grid.
    const double origin = std::round(top);
    const double from = std::max(origin, 0.0);
    const double to = std::min(origin + viewHeight, m_height);
    if (to <= from)
        return;
    const auto first = qint64(std::floor(from / kBandHeight));
    const auto last = qint64(std::floor((to - 1) / kBandHeight));
    for (qint64 index = first; index <= last; ++index)
        painter.drawImage(QPointF(0, double(index) * kBandHeight - origin), band(index, ratio));
}

const QImage &RollPage::band(qint64 index, qreal pixelRatio)
{
    for (auto it = m_bands.begin(); it != m_bands.end(); ++it) {
        if (it->index == index) {
            m_bands.splice(m_bands.begin(), m_bands, it);
            return m_bands.front().image;
        }
    }
    QImage image(QSize(int(std::ceil(m_width * pixelRatio)), int(std::ceil(kBandHeight * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(0, -double(index) * kBandHeight);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, m_color);
        context.clip = QRectF(0, double(index) * kBandHeight, m_width, kBandHeight);
        painter.setClipRect(context.clip);
        m_document.documentLayout()->draw(&painter, context);
    }
    m_bands.push_front({index, std::move(image)});
    if (m_bands.size() > kMostBands)
        m_bands.pop_back();
    return m_bands.front().image;
}
