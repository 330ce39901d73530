// The live picture in the VCR window: the newest frame, aspect-fit on
// black, black when there is no camera, black with a line of text when the
// camera went away.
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
    // Black with a short line of text in place of the last picture; the
    // next frame takes its place.
    void showNotice(const QString &text);

    QImage currentFrame() const { return m_frame; }
    QString notice() const { return m_notice; }
    qint64 framesShown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize displaySize() const;

    QPointer<CaptureSession> m_session;
    QImage m_frame;
    QString m_notice;
    qint64 m_shown = 0;
    std::atomic<int> m_inFlight{0};
    // Frames on their way when the view was cleared are not shown.
    std::atomic<int> m_generation{0};
};
