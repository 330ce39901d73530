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
    if (m_inFlight.fetch_add(1) >= kMaxInFlight) {
        --m_inFlight;
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, frame] {
            --m_inFlight;
            m_frame = frame;
            ++m_shown;
            update();
        },
        Qt::QueuedConnection);
}

void PreviewView::clear()
{
    m_frame = QImage();
    update();
}

void PreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    QSize fitted = m_frame.size();
    fitted.scale(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}
