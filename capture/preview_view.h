// The live picture in the VCR window: the newest frame, aspect-fit on
// black, black when there is no camera.
#pragma once

#include "capture/capture_session.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <atomic>

class PreviewView : public QWidget, public FrameSink
{
    Q_OBJECT

public:
    explicit PreviewView(QWidget *parent = nullptr);

    // Shows the session's preview, made at the size this view shows it.
    void attach(CaptureSession *session);

    // From a streaming thread: handed to the main thread, dropped when the
    // window is still busy with earlier frames.
    void presentFrame(const QImage &frame) override;
    // Back to black.
    void clear();

    QImage currentFrame() const { return m_frame; }
    qint64 framesShown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize displaySize() const;

    QPointer<CaptureSession> m_session;
    QImage m_frame;
    qint64 m_shown = 0;
    std::atomic<int> m_inFlight{0};
};
