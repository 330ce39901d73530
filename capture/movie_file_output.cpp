#include "capture/movie_file_output.h"

#include "capture/capture_devices.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <gst/app/gstappsrc.h>
#include <gst/pbutils/pbutils.h>

#include <cstdio>
#include <mutex>

namespace {

// What the encoders may hold back before frames are dropped rather than
// queued without end.
constexpr guint64 kMaxQueuedVideoBytes = 96ull * 1024 * 1024;

QString errorText(GstMessage *message)
{
    GError *error = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (debug)
        std::fprintf(stderr, "vellicue-pro: recording: %s (%s)\n", qPrintable(text), debug);
    g_clear_error(&error);
    g_free(debug);
    return text;
}

// The encoder's bit rate for a picture size, in kbit/s.
guint bitrateFor(int width, int height)
{
    const qint64 pixels = qint64(width) * height;
    if (pixels >= 1920 * 1080)
        return 10000;
    if (pixels >= 1280 * 720)
        return 6000;
    return 3000;
}

} // namespace

struct MovieFileOutput::Recording {
    QString path;
    QPointer<QObject> owner;
    RecordingDelegate *delegate = nullptr;
    ElementHandle pipeline;
    GstElement *videoSource = nullptr; // owned by the pipeline
    GstElement *audioSource = nullptr;
    GstElement *encoder = nullptr;
    bool hasVideo = true;
    bool hasAudio = true;

    // Touched by the streaming threads.
    std::mutex lock;
    GstClockTime offset = GST_CLOCK_TIME_NONE;
    bool videoCapsSet = false;
    GstClockTime frameDuration = 0; // from the caps, for frames that carry none
    bool audioCapsSet = false;
    RecordingStats stats;

    // Main thread.
    QString endReason;
    bool stopping = false;
    bool finished = false;
    QTimer *watchdog = nullptr;
};

MovieFileOutput::MovieFileOutput(QObject *parent)
    : QObject(parent)
{
    ensureGstreamer();
}

MovieFileOutput::~MovieFileOutput()
{
    m_active.store(nullptr);
    if (m_current && m_current->pipeline)
        gst_element_set_state(m_current->pipeline.get(), GST_STATE_NULL);
}

bool MovieFileOutput::isRecording() const
{
    return m_active.load() != nullptr;
}

QString MovieFileOutput::outputPath() const
{
    return m_current ? m_current->path : QString();
}

RecordingStats MovieFileOutput::stats() const
{
    if (!m_current)
        return {};
    std::lock_guard guard(m_current->lock);
    return m_current->stats;
}

void MovieFileOutput::setInputs(bool hasVideo, bool hasAudio)
{
    m_hasVideo = hasVideo;
    m_hasAudio = hasAudio;
}

void MovieFileOutput::startRecordingToOutputFileURL(const QString &path, RecordingDelegate *delegate)
{
    if (m_current && !m_current->finished)
        return; // one recording at a time
    auto recording = std::make_shared<Recording>();
    recording->path = path;
    recording->owner = this;
    recording->delegate = delegate;
    recording->hasVideo = m_hasVideo;
    recording->hasAudio = m_hasAudio;
    m_current = recording;

    const auto fail = [this, recording](const QString &error) {
        // Reported after the caller has returned, as every finish is, and
        // announced as every finish is.
        QMetaObject::invokeMethod(
            this,
            [this, recording, error] {
                recording->stopping = true;
                if (recording->delegate)
                    recording->delegate->willFinishRecording(recording->path, error);
                finish(recording, error);
            },
            Qt::QueuedConnection);
    };

    static const char *const kRequired[] = {"appsrc",    "queue",        "videoconvert",  "x264enc",
                                            "h264parse", "audioconvert", "audioresample", "avenc_aac",
                                            "aacparse",  "qtmux",        "filesink"};
    for (const char *name : kRequired) {
        if (GstElementFactory *factory = gst_element_factory_find(name)) {
            gst_object_unref(factory);
        } else {
            const QString error = QStringLiteral("the GStreamer element %1 is not installed").arg(QLatin1String(name));
            std::fprintf(stderr, "vellicue-pro: cannot record: %s\n", qPrintable(error));
            fail(error);
            return;
        }
    }
    if (!recording->hasVideo && !recording->hasAudio) {
        fail(QStringLiteral("there is no camera and no microphone to record from"));
        return;
    }

    QString description = QStringLiteral("qtmux name=mux reserved-max-duration=%1 reserved-moov-update-period=%2 "
                                         "! filesink name=sink ")
                              .arg(quint64(kMaxRecordingSeconds) * GST_SECOND)
                              .arg(quint64(GST_SECOND));
    if (recording->hasVideo)
        description += QStringLiteral("appsrc name=video format=time is-live=false do-timestamp=false "
                                      "! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 "
                                      "! videoconvert ! x264enc name=encoder speed-preset=veryfast key-int-max=60 "
                                      "! video/x-h264,profile=high ! h264parse ! mux.video_0 ");
    if (recording->hasAudio)
        description += QStringLiteral("appsrc name=audio format=time is-live=false do-timestamp=false "
                                      "! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 "
                                      "! audioconvert ! audioresample ! avenc_aac bitrate=128000 ! aacparse "
                                      "! mux.audio_0 ");
    GError *parseError = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &parseError);
    if (!pipeline || parseError) {
        const QString error = parseError ? QString::fromUtf8(parseError->message) : QStringLiteral("cannot build");
        g_clear_error(&parseError);
        if (pipeline)
            gst_object_unref(gst_object_ref_sink(pipeline));
        fail(error);
        return;
    }
    // The parsed pipeline's reference is floating: sinking it makes it ours.
    recording->pipeline = ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(pipeline)));
    GstBin *bin = GST_BIN(recording->pipeline.get());
    GstElement *sink = gst_bin_get_by_name(bin, "sink");
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(sink);
    if (recording->hasVideo) {
        recording->videoSource = gst_bin_get_by_name(bin, "video");
        recording->encoder = gst_bin_get_by_name(bin, "encoder");
        gst_object_unref(recording->videoSource); // the pipeline keeps it alive
        gst_object_unref(recording->encoder);
    }
    if (recording->hasAudio) {
        recording->audioSource = gst_bin_get_by_name(bin, "audio");
        gst_object_unref(recording->audioSource);
    }

    // Bus messages come from streaming threads; they are handled here.
    GstBus *bus = gst_element_get_bus(recording->pipeline.get());
    std::weak_ptr<Recording> weak = recording;
    struct Context {
        std::weak_ptr<Recording> recording;
        QPointer<MovieFileOutput> output;
    };
    auto *context = new Context{weak, this};
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *message, gpointer data) -> GstBusSyncReply {
            auto *ctx = static_cast<Context *>(data);
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR)
                return GST_BUS_DROP;
            if (MovieFileOutput *output = ctx->output) {
                gst_message_ref(message);
                std::weak_ptr<Recording> target = ctx->recording;
                QPointer<MovieFileOutput> guard = output;
                QMetaObject::invokeMethod(
                    output,
                    [guard, target, message] {
                        if (auto alive = target.lock(); alive && guard)
                            guard->handleMessage(alive, message);
                        gst_message_unref(message);
                    },
                    Qt::QueuedConnection);
            }
            return GST_BUS_DROP;
        },
        context, [](gpointer data) { delete static_cast<Context *>(data); });
    gst_object_unref(bus);

    if (gst_element_set_state(recording->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(recording->pipeline.get(), GST_STATE_NULL);
        fail(QStringLiteral("cannot write %1").arg(path));
        return;
    }
    m_active.store(recording);
    if (delegate)
        QMetaObject::invokeMethod(
            this,
            [recording] {
                if (!recording->finished && recording->delegate)
                    recording->delegate->didStartRecording(recording->path);
            },
            Qt::QueuedConnection);
}

void MovieFileOutput::stopRecording(const QString &reason)
{
    const std::shared_ptr<Recording> recording = m_active.exchange(nullptr);
    if (!recording || recording->stopping)
        return;
    recording->stopping = true;
    recording->endReason = reason;
    if (recording->delegate)
        recording->delegate->willFinishRecording(recording->path, reason);
    if (recording->videoSource)
        gst_app_src_end_of_stream(GST_APP_SRC(recording->videoSource));
    if (recording->audioSource)
        gst_app_src_end_of_stream(GST_APP_SRC(recording->audioSource));
    // A muxer that never sees the end of its streams must not keep the file
    // open for ever.
    recording->watchdog = new QTimer(this);
    recording->watchdog->setSingleShot(true);
    std::weak_ptr<Recording> weak = recording;
    connect(recording->watchdog, &QTimer::timeout, this, [this, weak] {
        if (auto late = weak.lock())
            finish(late, QStringLiteral("the recording did not finish in time"));
    });
    recording->watchdog->start(kFinishTimeoutMs);
}

void MovieFileOutput::handleMessage(const std::shared_ptr<Recording> &recording, GstMessage *message)
{
    if (recording->finished)
        return;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        finish(recording, recording->endReason);
        return;
    }
    const QString error = errorText(message);
    GST_DEBUG_BIN_TO_DOT_FILE_WITH_TS(GST_BIN(recording->pipeline.get()), GST_DEBUG_GRAPH_SHOW_ALL,
                                      "vellicue-recording-error");
    std::shared_ptr<Recording> expected = recording;
    m_active.compare_exchange_strong(expected, nullptr);
    if (!recording->stopping && recording->delegate)
        recording->delegate->willFinishRecording(recording->path, error);
    recording->stopping = true;
    finish(recording, error);
}

void MovieFileOutput::finish(const std::shared_ptr<Recording> &recording, const QString &error)
{
    if (recording->finished)
        return;
    recording->finished = true;
    std::shared_ptr<Recording> expected = recording;
    m_active.compare_exchange_strong(expected, nullptr);
    if (recording->watchdog) {
        recording->watchdog->stop();
        recording->watchdog->deleteLater();
        recording->watchdog = nullptr;
    }
    if (recording->pipeline)
        gst_element_set_state(recording->pipeline.get(), GST_STATE_NULL);

    RecordingStats stats;
    {
        std::lock_guard guard(recording->lock);
        stats = recording->stats;
    }
    bool complete = false;
    if (recording->pipeline && QFileInfo(recording->path).size() > 0) {
        // A normal end is complete when every stream got data; after an
        // error the crash-safe header decides, so the file itself is asked.
        const bool gotStreams =
            (!recording->hasVideo || stats.videoFrames > 0) && (!recording->hasAudio || stats.audioBuffers > 0);
        complete = error.isEmpty() ? gotStreams && isPlayableMovie(recording->path) : isPlayableMovie(recording->path);
    }
    QString reported = error;
    if (reported.isEmpty() && !complete)
        reported = recording->hasVideo && stats.videoFrames == 0 ? QStringLiteral("no picture reached the recording")
                                                                 : QStringLiteral("the recording is incomplete");
    if (recording->delegate)
        recording->delegate->didFinishRecording(recording->path, reported, complete);
}

void MovieFileOutput::pushVideo(GstSample *sample)
{
    const std::shared_ptr<Recording> recording = m_active.load();
    if (!recording || !recording->videoSource)
        return;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return;
    auto *source = GST_APP_SRC(recording->videoSource);
    {
        std::lock_guard guard(recording->lock);
        if (recording->offset == GST_CLOCK_TIME_NONE)
            recording->offset = GST_BUFFER_PTS(buffer);
        if (GST_BUFFER_PTS(buffer) < recording->offset)
            return;
        if (!recording->videoCapsSet) {
            if (GstCaps *caps = gst_sample_get_caps(sample)) {
                gst_app_src_set_caps(source, caps);
                GstStructure *structure = gst_caps_get_structure(caps, 0);
                int width = 0, height = 0;
                gst_structure_get_int(structure, "width", &width);
                gst_structure_get_int(structure, "height", &height);
                int numerator = 0, denominator = 0;
                if (gst_structure_get_fraction(structure, "framerate", &numerator, &denominator) && numerator > 0)
                    recording->frameDuration = gst_util_uint64_scale_int(GST_SECOND, denominator, numerator);
                if (recording->encoder)
                    g_object_set(recording->encoder, "bitrate", bitrateFor(width, height), nullptr);
            }
            recording->videoCapsSet = true;
        }
        if (gst_app_src_get_current_level_bytes(source) > kMaxQueuedVideoBytes) {
            ++recording->stats.droppedVideoFrames;
            return;
        }
        ++recording->stats.videoFrames;
    }
    GstBuffer *copy = gst_buffer_copy(buffer); // shares the memory, owns the timestamps
    GST_BUFFER_PTS(copy) -= recording->offset;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    {
        // Cameras behind PipeWire stamp their frames without a duration.
        std::lock_guard guard(recording->lock);
        const GstClockTime duration =
            GST_BUFFER_DURATION_IS_VALID(copy) ? GST_BUFFER_DURATION(copy) : recording->frameDuration;
        recording->stats.lastVideoEndNs = qint64(GST_BUFFER_PTS(copy) + duration);
    }
    gst_app_src_push_buffer(source, copy);
}

void MovieFileOutput::pushAudio(GstSample *sample)
{
    const std::shared_ptr<Recording> recording = m_active.load();
    if (!recording || !recording->audioSource)
        return;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return;
    auto *source = GST_APP_SRC(recording->audioSource);
    {
        std::lock_guard guard(recording->lock);
        // Sound starts with the first frame, so both begin together.
        if (recording->offset == GST_CLOCK_TIME_NONE) {
            if (recording->hasVideo)
                return;
            recording->offset = GST_BUFFER_PTS(buffer);
        }
        if (GST_BUFFER_PTS(buffer) < recording->offset)
            return;
        if (!recording->audioCapsSet) {
            if (GstCaps *caps = gst_sample_get_caps(sample))
                gst_app_src_set_caps(source, caps);
            recording->audioCapsSet = true;
        }
        ++recording->stats.audioBuffers;
    }
    GstBuffer *copy = gst_buffer_copy(buffer);
    GST_BUFFER_PTS(copy) -= recording->offset;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    if (GST_BUFFER_DURATION_IS_VALID(copy)) {
        std::lock_guard guard(recording->lock);
        recording->stats.lastAudioEndNs = qint64(GST_BUFFER_PTS(copy) + GST_BUFFER_DURATION(copy));
    }
    gst_app_src_push_buffer(source, copy);
}

bool isPlayableMovie(const QString &path)
{
    ensureGstreamer();
    GError *error = nullptr;
    GstDiscoverer *discoverer = gst_discoverer_new(5 * GST_SECOND, &error);
    if (!discoverer) {
        g_clear_error(&error);
        return false;
    }
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    bool playable = false;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        GList *streams = gst_discoverer_info_get_stream_list(info);
        playable = streams != nullptr && gst_discoverer_info_get_duration(info) > 0;
        gst_discoverer_stream_info_list_free(streams);
    }
    if (info)
        g_object_unref(info); // gst_discoverer_info_unref is a C cast
    g_clear_error(&error);
    gst_object_unref(discoverer);
    return playable;
}
