// The capture session: one pipeline joining the chosen camera and
// microphone to the live preview and to the movie file output.
#pragma once

#include "capture/capture_devices.h"
#include "capture/capture_failure.h"
#include "capture/gst_handles.h"
#include "capture/movie_file_output.h"
#include "capture/video_mode.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <atomic>
#include <gst/app/gstappsink.h>
#include <memory>
#include <mutex>
#include <optional>

class BusWatch;
class QTimer;

// Why a running session stopped without being asked to.
struct SessionLoss {
    CaptureFailure failure; // DeviceLost, or CaptureStopped
    // DeviceLost: the device that went away.
    MediaKind input = MediaKind::Video;
    QString deviceName;
};

// Receives the newest preview frame, on a streaming thread.
class FrameSink
{
public:
    virtual ~FrameSink() = default;
    virtual void presentFrame(const QImage &frame) = 0;
};

// Receives the microphone's sound made 16 kHz mono for the speech
// recogniser, on a streaming thread.
class SpeechSink
{
public:
    virtual ~SpeechSink() = default;
    virtual void hearSpeech(const qint16 *samples, qsizetype count) = 0;
};

class CaptureSession : public QObject
{
    Q_OBJECT

public:
    explicit CaptureSession(QObject *parent = nullptr);
    ~CaptureSession() override;

    // The largest picture the "high" preset picks (1920 × 1080 unless told).
    void setVideoSizeLimit(const QSize &limit) { m_sizeLimit = limit; }

    // Changes between these two take effect together at the commit.
    void beginConfiguration();
    void commitConfiguration();
    // One input per kind: adding a camera replaces the camera.
    void addInput(const CaptureDevice &device);
    void removeInput(MediaKind kind);
    bool hasInput(MediaKind kind) const;
    std::optional<CaptureDevice> input(MediaKind kind) const;

    void setFrameSink(FrameSink *sink) { m_frameSink = sink; }
    // Where the microphone's sound goes for recognition, through a branch of
    // its own that never holds the recording back; none: nowhere. May change
    // while the session runs.
    void setSpeechSink(SpeechSink *sink);
    // The size of the view that shows the preview, in device pixels: the
    // preview is made about as large as it is shown, changed while running.
    void setPreviewDisplaySize(const QSize &display);
    // The width of the preview frames.
    int previewWidth() const;
    // The preview width for a view of that size showing a picture of that
    // size: the picture's width when fitted, rounded up to a step, never
    // wider than the picture.
    static int previewWidthFor(const QSize &display, const QSize &video);
    MovieFileOutput *movieFileOutput() const { return m_output; }

    // Nothing when the session runs (or ran already).
    std::optional<CaptureFailure> startRunning();
    void stopRunning();
    // A device went away, as the system's device monitor tells: if the
    // session uses it, the session stops at once, as when a device falls
    // silent.
    void deviceRemoved(const CaptureDevice &device);
    bool isRunning() const { return m_running; }
    // Set when the session stopped on its own, before the recording it
    // ended is told; cleared by the next start or stop.
    const std::optional<SessionLoss> &loss() const { return m_loss; }
    // The picture size of the running camera.
    QSize videoSize() const { return m_videoSize; }
    qint64 previewFrames() const { return m_previewFrames.load(); }

signals:
    // The pipeline stopped or could not start; after a stop, loss() says why.
    void runtimeError(const CaptureFailure &failure);

private:
    // The pipeline, built in the order the picture and the sound flow; each
    // part answers its failure, nothing when it is in place.
    std::optional<CaptureFailure> build();
    void makePipeline();
    GstElement *add(const char *factory, const char *name = nullptr);
    GstElement *addSource(const CaptureDevice &device);
    std::optional<CaptureFailure> addCamera();
    std::optional<VideoMode> cameraMode(GstElement *source) const;
    bool addPreviewBranch(GstElement *tee);
    bool addVideoRecordingTap(GstElement *tee);
    std::optional<CaptureFailure> addMicrophone();
    void watchBus();
    std::optional<CaptureFailure> play();
    void teardown();

    static GstFlowReturn newPreviewSample(GstAppSink *sink, gpointer data);
    void handleMessage(GstMessage *message);
    void checkSources();
    SessionLoss deviceLoss(MediaKind input, const QString &message) const;
    void lose(const SessionLoss &loss);
    void applyPreviewWidth();
    void watchBuffers(GstElement *element, const char *padName, std::atomic<qint64> *lastBuffer);

    std::optional<CaptureDevice> m_camera;
    std::optional<CaptureDevice> m_microphone;
    int m_configuring = 0;
    bool m_running = false;
    std::optional<SessionLoss> m_loss;
    GstElement *m_cameraSource = nullptr; // owned by the pipeline
    GstElement *m_microphoneSource = nullptr;
    QSize m_sizeLimit{1920, 1080};
    QSize m_videoSize;
    ElementHandle m_pipeline;
    std::unique_ptr<BusWatch> m_busWatch; // ends before the pipeline it watches
    FrameSink *m_frameSink = nullptr;
    std::mutex m_speechSinkLock; // held while the sink is called
    SpeechSink *m_speechSink = nullptr;
    QSize m_previewDisplay;
    GstElement *m_previewFilter = nullptr; // owned by the pipeline
    int m_appliedPreviewWidth = 0;
    MovieFileOutput *m_output = nullptr;
    std::atomic<qint64> m_previewFrames{0};
    // Sources that stop delivering without a word (a PipeWire node that
    // went away) are found by the time of their last buffer.
    QTimer *m_sourceWatch = nullptr;
    qint64 m_startedUs = 0;
    std::atomic<qint64> m_lastVideoUs{0};
    std::atomic<qint64> m_lastAudioUs{0};
};
