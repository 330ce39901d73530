/*
 * Passes frames from a streaming thread to the main thread and paints the newest. Two atomics
 * guard the hand-over: one bounds the frames queued, the other marks those queued before the
 * picture was cleared.
 */
#include "capture/preview_view.h"

#include <QPainter>

namespace {

// Frames on their way to the main thread; more than this and new ones are
// dropped, so a busy window never piles up pictures.
constexpr int kMaxInFlight = 2;

} // namespace

PreviewView::PreviewView(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent fills the whole widget, so Qt needn't erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewView::attach(CaptureSession *session)
{
    m_session = session;
    session->setFrameSink(this);
    session->setPreviewDisplaySize(displaySize());
}

QSize PreviewView::displaySize() const
{
    // In device pixels: 400x300 at a ratio of 2 asks for 800x600.
    return size() * devicePixelRatio();
}

void PreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_session)
        m_session->setPreviewDisplaySize(displaySize());
}

void PreviewView::presentFrame(const QImage &frame)
{
    // fetch_add returns the earlier count: 0 and 1 pass, 2 is dropped and its increment undone.
    if (m_inFlight.fetch_add(1) >= kMaxInFlight) {
        --m_inFlight;
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, frame, generation = m_generation.load()] {
            // Released before the generation check, so outdated frames free their place too.
            --m_inFlight;
            if (generation != m_generation.load())
                return;
            m_frame = frame;
            m_notice.clear();
            ++m_shown;
            update();
        },
        Qt::QueuedConnection);
}

void PreviewView::clear()
{
    ++m_generation;
    m_frame = QImage();
    m_notice.clear();
    update();
}

void PreviewView::showNotice(const QString &text)
{
    ++m_generation;
    m_frame = QImage();
    m_notice = text;
    update();
}

void PreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_notice.isEmpty()) {
        painter.setPen(QColor(230, 230, 230));
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_notice);
        return;
    }
    if (m_frame.isNull())
        return;
    // A 1600x900 frame in an 800x600 view becomes 800x450, with 75 black pixels above and below.
    QSize fitted = m_frame.size();
    fitted.scale(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}
