#include "capture/capture_session.h"

#include "capture/video_mode.h"

#include <QPointer>
#include <QTimer>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cstdio>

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

GstElement *make(const char *factory, const char *name = nullptr)
{
    return gst_element_factory_make(factory, name);
}

bool hasProperty(GstElement *element, const char *name)
{
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

GstCaps *capsFromString(const QString &text)
{
    return gst_caps_from_string(text.toUtf8().constData());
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

QStringList CaptureSession::missingElements()
{
    ensureGstreamer();
    QStringList missing;
    for (const char *name :
         {"queue", "tee", "capsfilter", "videoconvert", "videoconvertscale", "jpegdec", "audioconvert", "audioresample",
          "appsink", "appsrc", "x264enc", "h264parse", "avenc_aac", "aacparse", "qtmux", "filesink"}) {
        if (GstElementFactory *factory = gst_element_factory_find(name))
            gst_object_unref(factory);
        else
            missing.append(QString::fromLatin1(name));
    }
    return missing;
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
        m_running = build();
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
    GstCaps *caps =
        capsFromString(QStringLiteral("video/x-raw,format=BGRx,width=%1,pixel-aspect-ratio=1/1").arg(width));
    g_object_set(m_previewFilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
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

void CaptureSession::startRunning()
{
    if (m_running)
        return;
    m_loss.reset();
    m_running = build();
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
        return input && input->device.get() == device.device.get();
    };
    if (uses(m_camera))
        lose(MediaKind::Video, QStringLiteral("the camera %1 was disconnected").arg(m_camera->localizedName));
    else if (uses(m_microphone))
        lose(MediaKind::Audio, QStringLiteral("the microphone %1 was disconnected").arg(m_microphone->localizedName));
}

void CaptureSession::teardown()
{
    m_sourceWatch->stop();
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_pipeline = ElementHandle();
    m_previewFilter = nullptr;
    m_cameraSource = nullptr;
    m_microphoneSource = nullptr;
    m_appliedPreviewWidth = 0;
    m_videoSize = QSize();
}

bool CaptureSession::build()
{
    const QStringList missing = missingElements();
    if (!missing.isEmpty()) {
        const QString error =
            QStringLiteral("GStreamer elements are missing: %1").arg(missing.join(QLatin1String(", ")));
        std::fprintf(stderr, "vellicue-pro: %s\n", qPrintable(error));
        emit runtimeError(error);
        return false;
    }
    if (!m_camera && !m_microphone)
        return false;

    // A new pipeline's reference is floating: sinking it makes it ours.
    m_pipeline = ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("capture-session"))));
    // The system clock: a sound card's clock would make the picture's
    // timestamps jump.
    GstClock *clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(m_pipeline.get()), clock);
    gst_object_unref(clock);
    GstBin *bin = GST_BIN(m_pipeline.get());

    if (m_camera) {
        GstElement *source = m_camera->makeSource ? m_camera->makeSource() : nullptr;
        if (!source) {
            emit runtimeError(QStringLiteral("cannot open the camera %1").arg(m_camera->localizedName));
            teardown();
            return false;
        }
        prepareLiveSource(source);
        m_cameraSource = source;
        // The best mode the camera offers, up to the size limit.
        GstCaps *offered = m_camera->device ? gst_device_get_caps(m_camera->device.get()) : nullptr;
        if (!offered) {
            GstPad *pad = gst_element_get_static_pad(source, "src");
            offered = pad ? gst_pad_query_caps(pad, nullptr) : nullptr;
            if (pad)
                gst_object_unref(pad);
        }
        const std::optional<VideoMode> mode = chooseVideoMode(offered, m_sizeLimit.width(), m_sizeLimit.height());
        if (offered)
            gst_caps_unref(offered);

        GstElement *modeFilter = make("capsfilter");
        GstElement *decoder = mode && mode->compressed ? make("jpegdec") : make("identity");
        GstElement *convert = make("videoconvert");
        GstElement *format = make("capsfilter");
        GstElement *tee = make("tee");
        GstElement *previewQueue = make("queue");
        GstElement *scale = make("videoconvertscale");
        GstElement *previewFormat = make("capsfilter");
        GstElement *previewSink = make("appsink", "preview");
        GstElement *recordQueue = make("queue");
        GstElement *recordSink = make("appsink", "record-video");
        if (mode) {
            GstCaps *caps = capsFromString(mode->caps());
            g_object_set(modeFilter, "caps", caps, nullptr);
            gst_caps_unref(caps);
            m_videoSize = QSize(mode->width, mode->height);
        }
        GstCaps *i420 = capsFromString(QStringLiteral("video/x-raw,format=I420"));
        g_object_set(format, "caps", i420, nullptr);
        gst_caps_unref(i420);
        m_previewFilter = previewFormat;
        applyPreviewWidth();
        // Plain two-tap interpolation and chroma taken as it is: for a
        // picture that only monitors the camera it looks the same as the
        // default filtering and costs half as much.
        g_object_set(scale, "envelope", 1.0, nullptr);
        gst_util_set_object_arg(G_OBJECT(scale), "chroma-mode", "none");
        // Only the newest frame matters to the preview, and it must not hold
        // back the recording.
        g_object_set(previewQueue, "leaky", 2 /* downstream */, "max-size-buffers", 2, "max-size-bytes", 0,
                     "max-size-time", guint64(0), nullptr);
        g_object_set(recordQueue, "max-size-buffers", 0, "max-size-bytes", 0, "max-size-time", guint64(GST_SECOND),
                     "leaky", 2, nullptr);
        for (GstElement *sink : {previewSink, recordSink})
            g_object_set(sink, "sync", FALSE, "async", FALSE, "wait-on-eos", FALSE, nullptr);
        g_object_set(previewSink, "max-buffers", 1, "drop", TRUE, nullptr);

        gst_bin_add_many(bin, source, modeFilter, decoder, convert, format, tee, previewQueue, scale, previewFormat,
                         previewSink, recordQueue, recordSink, nullptr);
        if (!gst_element_link_many(source, modeFilter, decoder, convert, format, tee, nullptr)
            || !gst_element_link_many(tee, previewQueue, scale, previewFormat, previewSink, nullptr)
            || !gst_element_link_many(tee, recordQueue, recordSink, nullptr)) {
            emit runtimeError(QStringLiteral("the camera %1 offers no usable picture").arg(m_camera->localizedName));
            teardown();
            return false;
        }

        // A new preview width is the preview branch's business: the camera
        // and the recording go on with the caps they have.
        GstPad *previewInput = gst_element_get_static_pad(previewQueue, "src");
        gst_pad_add_probe(
            previewInput, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
            [](GstPad *, GstPadProbeInfo *info, gpointer) -> GstPadProbeReturn {
                return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE ? GST_PAD_PROBE_DROP
                                                                                               : GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
        gst_object_unref(previewInput);

        GstAppSinkCallbacks previewCallbacks{};
        previewCallbacks.new_sample = [](GstAppSink *sink, gpointer data) -> GstFlowReturn {
            auto *session = static_cast<CaptureSession *>(data);
            GstSample *sample = gst_app_sink_pull_sample(sink);
            if (!sample)
                return GST_FLOW_OK;
            ++session->m_previewFrames;
            GstVideoInfo info;
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            if (session->m_frameSink && buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
                GstMapInfo map;
                if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    // The picture refers to the buffer's memory until the
                    // last copy of the image is gone.
                    struct Frame {
                        GstSample *sample;
                        GstBuffer *buffer;
                        GstMapInfo map;
                    };
                    auto *frame = new Frame{sample, buffer, map};
                    const QImage image(
                        map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                        GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32,
                        [](void *frameData) {
                            auto *held = static_cast<Frame *>(frameData);
                            gst_buffer_unmap(held->buffer, &held->map);
                            gst_sample_unref(held->sample);
                            delete held;
                        },
                        frame);
                    session->m_frameSink->presentFrame(image);
                    return GST_FLOW_OK;
                }
            }
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(previewSink), &previewCallbacks, this, nullptr);

        GstAppSinkCallbacks recordCallbacks{};
        recordCallbacks.new_sample = [](GstAppSink *sink, gpointer data) -> GstFlowReturn {
            GstSample *sample = gst_app_sink_pull_sample(sink);
            if (sample) {
                static_cast<MovieFileOutput *>(data)->pushVideo(sample);
                gst_sample_unref(sample);
            }
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(recordSink), &recordCallbacks, m_output, nullptr);
        watchBuffers(modeFilter, "src", &m_lastVideoUs);
    }

    if (m_microphone) {
        GstElement *source = m_microphone->makeSource ? m_microphone->makeSource() : nullptr;
        if (!source) {
            emit runtimeError(QStringLiteral("cannot open the microphone %1").arg(m_microphone->localizedName));
            teardown();
            return false;
        }
        prepareLiveSource(source);
        m_microphoneSource = source;
        GstElement *convert = make("audioconvert");
        GstElement *resample = make("audioresample");
        GstElement *format = make("capsfilter");
        GstElement *queue = make("queue");
        GstElement *sink = make("appsink", "record-audio");
        GstCaps *caps = capsFromString(QStringLiteral("audio/x-raw,rate=48000,channels=2"));
        g_object_set(format, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(sink, "sync", FALSE, "async", FALSE, "wait-on-eos", FALSE, nullptr);
        gst_bin_add_many(bin, source, convert, resample, format, queue, sink, nullptr);
        if (!gst_element_link_many(source, convert, resample, format, queue, sink, nullptr)) {
            emit runtimeError(
                QStringLiteral("the microphone %1 offers no usable sound").arg(m_microphone->localizedName));
            teardown();
            return false;
        }
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink *appSink, gpointer data) -> GstFlowReturn {
            GstSample *sample = gst_app_sink_pull_sample(appSink);
            if (sample) {
                static_cast<MovieFileOutput *>(data)->pushAudio(sample);
                gst_sample_unref(sample);
            }
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, m_output, nullptr);
        watchBuffers(convert, "sink", &m_lastAudioUs);
    }
    m_output->setInputs(m_camera.has_value(), m_microphone.has_value());

    GstBus *bus = gst_element_get_bus(m_pipeline.get());
    auto *guard = new QPointer<CaptureSession>(this);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *message, gpointer data) -> GstBusSyncReply {
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type != GST_MESSAGE_ERROR && type != GST_MESSAGE_EOS)
                return GST_BUS_DROP;
            QPointer<CaptureSession> session = *static_cast<QPointer<CaptureSession> *>(data);
            if (session) {
                gst_message_ref(message);
                QMetaObject::invokeMethod(
                    session.data(),
                    [session, message] {
                        if (session)
                            session->handleMessage(message);
                        gst_message_unref(message);
                    },
                    Qt::QueuedConnection);
            }
            return GST_BUS_DROP;
        },
        guard, [](gpointer data) { delete static_cast<QPointer<CaptureSession> *>(data); });
    gst_object_unref(bus);

    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        emit runtimeError(QStringLiteral("the capture devices cannot be started"));
        teardown();
        return false;
    }
    m_startedUs = g_get_monotonic_time();
    m_sourceWatch->start();
    return true;
}

void CaptureSession::watchBuffers(GstElement *element, const char *padName, std::atomic<qint64> *lastBuffer)
{
    lastBuffer->store(0);
    GstPad *pad = gst_element_get_static_pad(element, padName);
    if (!pad)
        return;
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            static_cast<std::atomic<qint64> *>(data)->store(g_get_monotonic_time());
            return GST_PAD_PROBE_OK;
        },
        lastBuffer, nullptr);
    gst_object_unref(pad);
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
        lose(MediaKind::Video, QStringLiteral("the camera %1 delivers no pictures").arg(m_camera->localizedName));
    else if (m_microphone && silent(m_lastAudioUs))
        lose(MediaKind::Audio, QStringLiteral("the microphone %1 delivers no sound").arg(m_microphone->localizedName));
}

void CaptureSession::handleMessage(GstMessage *message)
{
    // A report from a pipeline torn down since (the session let go and
    // started again) is about nothing that runs now.
    if (!m_pipeline || GST_MESSAGE_SRC(message) == nullptr
        || (GST_MESSAGE_SRC(message) != GST_OBJECT(m_pipeline.get())
            && !gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(m_pipeline.get()))))
        return;
    QString text = QStringLiteral("the capture stopped");
    // An error of a source element is its device's: gone, or gone wrong.
    const auto from = [message](GstElement *source) {
        return source
               && (GST_MESSAGE_SRC(message) == GST_OBJECT(source)
                   || gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(source)));
    };
    std::optional<MediaKind> input;
    if (from(m_cameraSource))
        input = MediaKind::Video;
    else if (from(m_microphoneSource))
        input = MediaKind::Audio;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        if (error)
            text = QString::fromUtf8(error->message);
        std::fprintf(stderr, "vellicue-pro: capture: %s (%s)\n", qPrintable(text), debug ? debug : "");
        g_clear_error(&error);
        g_free(debug);
        GST_DEBUG_BIN_TO_DOT_FILE_WITH_TS(GST_BIN(m_pipeline.get()), GST_DEBUG_GRAPH_SHOW_ALL,
                                          "vellicue-capture-error");
    }
    lose(input, text);
}

void CaptureSession::lose(std::optional<MediaKind> input, const QString &message)
{
    SessionLoss loss{input, QString(), message};
    if (input == MediaKind::Video && m_camera)
        loss.deviceName = m_camera->localizedName;
    else if (input == MediaKind::Audio && m_microphone)
        loss.deviceName = m_microphone->localizedName;
    // Known before the recording is told, so its end can be explained.
    m_loss = loss;
    // A lost device ends the recording with what it had, then the session.
    if (m_output->isRecording())
        m_output->stopRecording(message);
    teardown();
    m_running = false;
    emit runtimeError(message);
}
