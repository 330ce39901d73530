#include "capture/capture_session.h"

#include "capture/bus_watch.h"
#include "capture/capture_log.h"
#include "capture/required_elements.h"
#include "capture/speech_audio.h"

#include <QTimer>
#include <gst/video/video.h>

namespace {

// The preview is made at the width the view shows it, rounded up to a step
// so that resizing the window does not renegotiate at every pixel. Until a
// view says how large it is, the width of the VCR window's preview at the
// window's default size. Scaling the picture down is the preview's main cost.
constexpr int kPreviewWidthStep = 32;
constexpr int kDefaultPreviewWidth = 416;

// A source silent for this long is taken as gone; a device may take longer
// for its first buffer.
constexpr qint64 kSourceSilenceUs = 2 * G_USEC_PER_SEC;
constexpr qint64 kFirstBufferUs = 10 * G_USEC_PER_SEC;
constexpr int kSourceWatchIntervalMs = 500;

bool hasProperty(GstElement *element, const char *name)
{
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

void setCaps(GstElement *filter, const QString &text)
{
    const CapsHandle caps = CapsHandle::adopt(gst_caps_from_string(text.toUtf8().constData()));
    g_object_set(filter, "caps", caps.get(), nullptr);
}

// Live sources from PipeWire deliver buffers without timestamps; stamping
// them at the source keeps picture and sound in step. The pulse clock must
// not become the pipeline's clock either.
void prepareLiveSource(GstElement *source)
{
    if (hasProperty(source, "do-timestamp"))
        g_object_set(source, "do-timestamp", TRUE, nullptr);
    if (hasProperty(source, "provide-clock"))
        g_object_set(source, "provide-clock", FALSE, nullptr);
    // PipeWire's buffers point into the stream's memory, which is gone once
    // the session stops, while a recording may still be encoding them.
    if (hasProperty(source, "always-copy"))
        g_object_set(source, "always-copy", TRUE, nullptr);
}

// The session's appsinks hand every buffer on at once: never waiting for
// the clock, for preroll or at the end.
void prepareTap(GstElement *sink)
{
    g_object_set(sink, "sync", FALSE, "async", FALSE, "wait-on-eos", FALSE, nullptr);
}

void onNewSample(GstElement *sink, GstFlowReturn (*newSample)(GstAppSink *, gpointer), gpointer data)
{
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = newSample;
    gst_app_sink_set_callbacks(GST_APP_SINK_CAST(sink), &callbacks, data, nullptr);
}

// On a recording tap's streaming thread.
template<void (MovieFileOutput::*push)(GstSample *)>
GstFlowReturn pushToRecording(GstAppSink *sink, gpointer output)
{
    if (const SampleHandle sample = SampleHandle::adopt(gst_app_sink_pull_sample(sink)))
        (static_cast<MovieFileOutput *>(output)->*push)(sample.get());
    return GST_FLOW_OK;
}

// A new preview width is the preview branch's business: the camera and the
// recording go on with the caps they have.
void dropReconfigureFrom(GstElement *previewQueue)
{
    const PadHandle input = PadHandle::adopt(gst_element_get_static_pad(previewQueue, "src"));
    gst_pad_add_probe(
        input.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer) -> GstPadProbeReturn {
            return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE ? GST_PAD_PROBE_DROP
                                                                                           : GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
}

} // namespace

CaptureSession::CaptureSession(QObject *parent)
    : QObject(parent)
    , m_output(new MovieFileOutput(this))
    , m_sourceWatch(new QTimer(this))
{
    ensureGstreamer();
    m_sourceWatch->setInterval(kSourceWatchIntervalMs);
    connect(m_sourceWatch, &QTimer::timeout, this, &CaptureSession::checkSources);
}

CaptureSession::~CaptureSession()
{
    teardown();
}

void CaptureSession::beginConfiguration()
{
    ++m_configuring;
}

void CaptureSession::commitConfiguration()
{
    if (m_configuring > 0)
        --m_configuring;
    if (m_configuring == 0 && m_running) {
        teardown();
        m_running = !build();
    }
}

int CaptureSession::previewWidthFor(const QSize &display, const QSize &video)
{
    int shown = display.width();
    if (video.width() > 0 && video.height() > 0)
        shown = qMin(shown, int(qint64(display.height()) * video.width() / video.height()));
    int width = qMax(1, (shown + kPreviewWidthStep - 1) / kPreviewWidthStep) * kPreviewWidthStep;
    if (video.width() > 0)
        width = qMin(width, video.width());
    return width;
}

void CaptureSession::setPreviewDisplaySize(const QSize &display)
{
    m_previewDisplay = display;
    applyPreviewWidth();
}

int CaptureSession::previewWidth() const
{
    return m_previewDisplay.isValid()
               ? previewWidthFor(m_previewDisplay, m_videoSize)
               : (m_videoSize.isValid() ? qMin(kDefaultPreviewWidth, m_videoSize.width()) : kDefaultPreviewWidth);
}

// The scaler picks up the new width at its next frame; the rest of the
// pipeline goes on as it was.
void CaptureSession::applyPreviewWidth()
{
    if (!m_previewFilter)
        return;
    const int width = previewWidth();
    if (width == m_appliedPreviewWidth)
        return;
    m_appliedPreviewWidth = width;
    setCaps(m_previewFilter, QStringLiteral("video/x-raw,format=BGRx,width=%1,pixel-aspect-ratio=1/1").arg(width));
}

void CaptureSession::addInput(const CaptureDevice &device)
{
    beginConfiguration();
    if (device.kind == MediaKind::Video)
        m_camera = device;
    else
        m_microphone = device;
    commitConfiguration();
}

void CaptureSession::removeInput(MediaKind kind)
{
    beginConfiguration();
    if (kind == MediaKind::Video)
        m_camera.reset();
    else
        m_microphone.reset();
    commitConfiguration();
}

bool CaptureSession::hasInput(MediaKind kind) const
{
    return kind == MediaKind::Video ? m_camera.has_value() : m_microphone.has_value();
}

std::optional<CaptureDevice> CaptureSession::input(MediaKind kind) const
{
    return kind == MediaKind::Video ? m_camera : m_microphone;
}

std::optional<CaptureFailure> CaptureSession::startRunning()
{
    if (m_running)
        return std::nullopt;
    m_loss.reset();
    std::optional<CaptureFailure> failure = build();
    m_running = !failure;
    return failure;
}

void CaptureSession::stopRunning()
{
    m_loss.reset();
    if (m_output->isRecording())
        m_output->stopRecording();
    teardown();
    m_running = false;
}

void CaptureSession::deviceRemoved(const CaptureDevice &device)
{
    if (!m_running || !device.device)
        return;
    const auto uses = [&device](const std::optional<CaptureDevice> &input) {
        return input && input->isSameDevice(device);
    };
    if (uses(m_camera))
        lose(deviceLoss(MediaKind::Video,
                        QStringLiteral("the camera %1 was disconnected").arg(m_camera->localizedName)));
    else if (uses(m_microphone))
        lose(deviceLoss(MediaKind::Audio,
                        QStringLiteral("the microphone %1 was disconnected").arg(m_microphone->localizedName)));
}

void CaptureSession::teardown()
{
    m_sourceWatch->stop();
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_busWatch.reset();
    m_pipeline.reset();
    m_previewFilter = nullptr;
    m_cameraSource = nullptr;
    m_microphoneSource = nullptr;
    m_appliedPreviewWidth = 0;
    m_videoSize = QSize();
}

std::optional<CaptureFailure> CaptureSession::build()
{
    const QStringList missing = missingElements(CapturePart::Preview);
    if (!missing.isEmpty()) {
        const CaptureFailure failure{CaptureFailure::Kind::MissingElements, missingElementsError(missing)};
        qCWarning(lcCapture, "%s", qUtf8Printable(failure.text));
        emit runtimeError(failure);
        return failure;
    }
    // Nothing to start; not worth a word.
    if (!m_camera && !m_microphone)
        return CaptureFailure{CaptureFailure::Kind::NoInputs, QStringLiteral("there is no camera and no microphone")};

    makePipeline();
    std::optional<CaptureFailure> failure = m_camera ? addCamera() : std::nullopt;
    if (!failure && m_microphone)
        failure = addMicrophone();
    if (!failure) {
        m_output->setInputs(m_camera.has_value(), m_microphone.has_value());
        watchBus();
        failure = play();
    }
    if (failure) {
        qCWarning(lcCapture, "the session does not start: %s", qUtf8Printable(failure->text));
        emit runtimeError(*failure);
        teardown();
    }
    return failure;
}

void CaptureSession::makePipeline()
{
    m_pipeline = ElementHandle::sink(gst_pipeline_new("capture-session"));
    // The system clock: a sound card's clock would make the picture's
    // timestamps jump.
    const ClockHandle clock = ClockHandle::adopt(gst_system_clock_obtain());
    gst_pipeline_use_clock(GST_PIPELINE_CAST(m_pipeline.get()), clock.get());
}

// An element of the pipeline, which owns it; null when it cannot be made.
GstElement *CaptureSession::add(const char *factory, const char *name)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (!element) {
        qCWarning(lcCapture, "cannot make the GStreamer element %s", factory);
        return nullptr;
    }
    gst_bin_add(GST_BIN_CAST(m_pipeline.get()), element); // takes the floating reference
    return element;
}

GstElement *CaptureSession::addSource(const CaptureDevice &device)
{
    GstElement *source = device.makeSource ? device.makeSource() : nullptr;
    if (!source)
        return nullptr;
    prepareLiveSource(source);
    gst_bin_add(GST_BIN_CAST(m_pipeline.get()), source); // takes the floating reference
    return source;
}

// camera → its mode → decoded, I420 → tee → preview branch, recording tap
std::optional<CaptureFailure> CaptureSession::addCamera()
{
    GstElement *source = addSource(*m_camera);
    if (!source)
        return CaptureFailure{CaptureFailure::Kind::DeviceUnavailable,
                              QStringLiteral("cannot open the camera %1").arg(m_camera->localizedName)};
    m_cameraSource = source;
    const std::optional<VideoMode> mode = cameraMode(source);

    GstElement *modeFilter = add("capsfilter");
    GstElement *decoder = add(mode && mode->compressed ? "jpegdec" : "identity");
    GstElement *convert = add("videoconvert");
    GstElement *format = add("capsfilter");
    GstElement *tee = add("tee");
    const CaptureFailure unusable{
        CaptureFailure::Kind::CannotBuild,
        QStringLiteral("the camera %1 offers no usable picture").arg(m_camera->localizedName)};
    if (!modeFilter || !decoder || !convert || !format || !tee)
        return unusable;
    if (mode) {
        setCaps(modeFilter, mode->caps());
        m_videoSize = QSize(mode->width, mode->height);
    }
    setCaps(format, QStringLiteral("video/x-raw,format=I420"));
    if (!gst_element_link_many(source, modeFilter, decoder, convert, format, tee, nullptr) || !addPreviewBranch(tee)
        || !addVideoRecordingTap(tee))
        return unusable;
    watchBuffers(modeFilter, "src", &m_lastVideoUs);
    return std::nullopt;
}

// The best mode the camera offers, up to the size limit.
std::optional<VideoMode> CaptureSession::cameraMode(GstElement *source) const
{
    const CapsHandle offered = m_camera->offeredCaps(source);
    return chooseVideoMode(offered.get(), m_sizeLimit.width(), m_sizeLimit.height());
}

// tee → leaky queue → scaled to the view's size, BGRx → appsink "preview"
bool CaptureSession::addPreviewBranch(GstElement *tee)
{
    GstElement *queue = add("queue");
    GstElement *scale = add("videoconvertscale");
    GstElement *format = add("capsfilter");
    GstElement *sink = add("appsink", "preview");
    if (!queue || !scale || !format || !sink)
        return false;
    m_previewFilter = format;
    applyPreviewWidth();
    // Plain two-tap interpolation and chroma taken as it is: for a picture
    // that only monitors the camera it looks the same as the default
    // filtering and costs half as much.
    g_object_set(scale, "envelope", 1.0, nullptr);
    gst_util_set_object_arg(G_OBJECT(scale), "chroma-mode", "none");
    // Only the newest frame matters to the preview, and it must not hold
    // back the recording.
    g_object_set(queue, "leaky", 2 /* downstream */, "max-size-buffers", 2, "max-size-bytes", 0, "max-size-time",
                 guint64(0), nullptr);
    prepareTap(sink);
    g_object_set(sink, "max-buffers", 1, "drop", TRUE, nullptr);
    if (!gst_element_link_many(tee, queue, scale, format, sink, nullptr))
        return false;
    dropReconfigureFrom(queue);
    onNewSample(sink, &CaptureSession::newPreviewSample, this);
    return true;
}

// tee → queue of up to a second → appsink "record-video" → the movie file output
bool CaptureSession::addVideoRecordingTap(GstElement *tee)
{
    GstElement *queue = add("queue");
    GstElement *sink = add("appsink", "record-video");
    if (!queue || !sink)
        return false;
    g_object_set(queue, "max-size-buffers", 0, "max-size-bytes", 0, "max-size-time", guint64(GST_SECOND), "leaky", 2,
                 nullptr);
    prepareTap(sink);
    if (!gst_element_link_many(tee, queue, sink, nullptr))
        return false;
    onNewSample(sink, &pushToRecording<&MovieFileOutput::pushVideo>, m_output);
    return true;
}

void CaptureSession::setSpeechSink(SpeechSink *sink)
{
    const std::lock_guard lock(m_speechSinkLock);
    m_speechSink = sink;
}

// microphone → 48 kHz stereo → tee → queue → appsink "record-audio" → the movie file output
//                                   tee → leaky queue → 16 kHz mono → the speech sink
std::optional<CaptureFailure> CaptureSession::addMicrophone()
{
    GstElement *source = addSource(*m_microphone);
    if (!source)
        return CaptureFailure{CaptureFailure::Kind::DeviceUnavailable,
                              QStringLiteral("cannot open the microphone %1").arg(m_microphone->localizedName)};
    m_microphoneSource = source;
    GstElement *convert = add("audioconvert");
    GstElement *resample = add("audioresample");
    GstElement *format = add("capsfilter");
    GstElement *tee = add("tee");
    GstElement *queue = add("queue");
    GstElement *sink = add("appsink", "record-audio");
    GstElement *speechQueue = add("queue");
    const CaptureFailure unusable{
        CaptureFailure::Kind::CannotBuild,
        QStringLiteral("the microphone %1 offers no usable sound").arg(m_microphone->localizedName)};
    if (!convert || !resample || !format || !tee || !queue || !sink || !speechQueue)
        return unusable;
    setCaps(format, QStringLiteral("audio/x-raw,rate=48000,channels=2"));
    prepareTap(sink);
    if (!gst_element_link_many(source, convert, resample, format, tee, nullptr)
        || !gst_element_link_many(tee, queue, sink, nullptr))
        return unusable;
    // The recogniser may fall behind; its branch then loses the oldest
    // sound, never the recording's.
    g_object_set(speechQueue, "leaky", 2 /* downstream */, "max-size-buffers", 0u, "max-size-bytes", 0u,
                 "max-size-time", guint64(GST_SECOND), nullptr);
    QString speechError;
    GstElement *speech = addSpeechAudioChain(
        m_pipeline.get(),
        [this](const qint16 *samples, qsizetype count) {
            const std::lock_guard lock(m_speechSinkLock);
            if (m_speechSink)
                m_speechSink->hearSpeech(samples, count);
        },
        &speechError);
    if (!speech || !gst_element_link_many(tee, speechQueue, speech, nullptr))
        return unusable;
    onNewSample(sink, &pushToRecording<&MovieFileOutput::pushAudio>, m_output);
    watchBuffers(convert, "sink", &m_lastAudioUs);
    return std::nullopt;
}

void CaptureSession::watchBus()
{
    m_busWatch = std::make_unique<BusWatch>(m_pipeline.get(), "capture", this,
                                            [this](GstMessage *message) { handleMessage(message); });
}

std::optional<CaptureFailure> CaptureSession::play()
{
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return CaptureFailure{CaptureFailure::Kind::StartFailed,
                              QStringLiteral("the capture devices cannot be started")};
    m_startedUs = g_get_monotonic_time();
    m_sourceWatch->start();
    return std::nullopt;
}

// On the preview's streaming thread.
GstFlowReturn CaptureSession::newPreviewSample(GstAppSink *sink, gpointer data)
{
    auto *session = static_cast<CaptureSession *>(data);
    SampleHandle sample = SampleHandle::adopt(gst_app_sink_pull_sample(sink));
    if (!sample)
        return GST_FLOW_OK;
    ++session->m_previewFrames;
    GstVideoInfo info;
    if (!session->m_frameSink || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
        return GST_FLOW_OK;
    // The picture refers to the buffer's memory until the last copy of the
    // image is gone.
    struct Frame {
        SampleHandle sample;
        BufferMapping mapping;
    };
    GstBuffer *buffer = gst_sample_get_buffer(sample.get());
    auto frame = std::unique_ptr<Frame>(new Frame{std::move(sample), BufferMapping(buffer)});
    if (!frame->mapping.isMapped())
        return GST_FLOW_OK;
    const QImage image(
        frame->mapping.data(), GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
        GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32,
        [](void *held) { delete static_cast<Frame *>(held); }, frame.get());
    frame.release(); // the image's cleanup owns it now
    session->m_frameSink->presentFrame(image);
    return GST_FLOW_OK;
}

void CaptureSession::watchBuffers(GstElement *element, const char *padName, std::atomic<qint64> *lastBuffer)
{
    lastBuffer->store(0);
    const PadHandle pad = PadHandle::adopt(gst_element_get_static_pad(element, padName));
    if (!pad)
        return;
    gst_pad_add_probe(
        pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            static_cast<std::atomic<qint64> *>(data)->store(g_get_monotonic_time());
            return GST_PAD_PROBE_OK;
        },
        lastBuffer, nullptr);
}

void CaptureSession::checkSources()
{
    if (!m_pipeline)
        return;
    const qint64 now = g_get_monotonic_time();
    const auto silent = [&](const std::atomic<qint64> &lastBuffer) {
        const qint64 last = lastBuffer.load();
        return last == 0 ? now - m_startedUs > kFirstBufferUs : now - last > kSourceSilenceUs;
    };
    if (m_camera && silent(m_lastVideoUs))
        lose(deviceLoss(MediaKind::Video,
                        QStringLiteral("the camera %1 delivers no pictures").arg(m_camera->localizedName)));
    else if (m_microphone && silent(m_lastAudioUs))
        lose(deviceLoss(MediaKind::Audio,
                        QStringLiteral("the microphone %1 delivers no sound").arg(m_microphone->localizedName)));
}

// An error or the end of the stream from the running pipeline (the bus
// watch has logged it, and ends with the pipeline).
void CaptureSession::handleMessage(GstMessage *message)
{
    if (!m_pipeline || GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        return;
    QString text = QStringLiteral("the capture stopped");
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        if (const MessageText error = errorOf(message); !error.text.isEmpty())
            text = error.text;
    }
    // An error of a source element is its device's: gone, or gone wrong.
    if (isFrom(message, m_cameraSource)) {
        lose(deviceLoss(MediaKind::Video, text));
    } else if (isFrom(message, m_microphoneSource)) {
        lose(deviceLoss(MediaKind::Audio, text));
    } else {
        SessionLoss loss;
        loss.failure = {CaptureFailure::Kind::CaptureStopped, text};
        lose(loss);
    }
}

SessionLoss CaptureSession::deviceLoss(MediaKind input, const QString &message) const
{
    const std::optional<CaptureDevice> &device = input == MediaKind::Video ? m_camera : m_microphone;
    return {{CaptureFailure::Kind::DeviceLost, message}, input, device ? device->localizedName : QString()};
}

void CaptureSession::lose(const SessionLoss &loss)
{
    // Known before the recording is told, so its end can be explained.
    m_loss = loss;
    // A lost device ends the recording with what it had, then the session.
    if (m_output->isRecording())
        m_output->stopRecording(loss.failure);
    teardown();
    m_running = false;
    emit runtimeError(loss.failure);
}
