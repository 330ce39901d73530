#include "capture/movie_file_output.h"

#include "capture/capture_devices.h"
#include "capture/capture_log.h"
#include "capture/movie_tracks.h"
#include "capture/required_elements.h"
#include "capture/take_compaction.h"
#include "capture/take_journal.h"
#include "capture/video_encoder_choice.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <gst/app/gstappsrc.h>

#include <condition_variable>
#include <mutex>

namespace {

// How far the video encoder may fall behind before frames are dropped
// rather than queued without end: whichever bound comes first.
constexpr GstClockTime kMaxQueuedVideoTime = 2 * GST_SECOND;
constexpr guint64 kMaxQueuedVideoBytes = 96ull * 1024 * 1024;
// Sound is never dropped: sound that waits this long means the muxer or the
// disk has stopped taking data, and the recording ends there.
constexpr GstClockTime kMaxQueuedAudioTime = 10 * GST_SECOND;

// The encoder is chosen on this many frames of a camera mode, taken after
// the first few (cameras start dark and adjust).
constexpr size_t kFramesSkippedForEncoderChoice = 10;
constexpr size_t kFramesForEncoderChoice = 15;

// What distinguishes one camera mode from another for the encoder.
QString modeOf(GstCaps *caps)
{
    if (!caps || gst_caps_get_size(caps) == 0)
        return {};
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0, numerator = 0, denominator = 1;
    gst_structure_get_int(structure, "width", &width);
    gst_structure_get_int(structure, "height", &height);
    gst_structure_get_fraction(structure, "framerate", &numerator, &denominator);
    const char *format = gst_structure_get_string(structure, "format");
    return QStringLiteral("%1x%2 at %3/%4 %5")
        .arg(width)
        .arg(height)
        .arg(numerator)
        .arg(denominator)
        .arg(QString::fromLatin1(format ? format : gst_structure_get_name(structure)));
}

double framesPerSecondOf(GstCaps *caps)
{
    int numerator = 0, denominator = 0;
    if (caps && gst_caps_get_size(caps) > 0
        && gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &numerator, &denominator)
        && denominator > 0)
        return double(numerator) / denominator;
    return 0;
}

// Counts the bytes the muxer hands to the file.
void watchWrites(const std::shared_ptr<std::atomic<quint64>> &written, GstElement *muxer)
{
    const PadHandle pad = PadHandle::adopt(gst_element_get_static_pad(muxer, "src"));
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) {
            static_cast<std::shared_ptr<std::atomic<quint64>> *>(data)->get()->fetch_add(
                gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<std::atomic<quint64>>(written),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<quint64>> *>(data); });
}

// An error of the recording's pipeline: any error of the file sink is the
// file's, the full disk among them.
CaptureFailure recordingFailure(const MessageText &error, bool fromFile)
{
    const QString text = error.text.isEmpty() ? QStringLiteral("unknown error") : error.text;
    if (!fromFile)
        return {CaptureFailure::Kind::RecordingFailed, text};
    const bool full = error.domain == GST_RESOURCE_ERROR && error.code == GST_RESOURCE_ERROR_NO_SPACE_LEFT;
    return {full ? CaptureFailure::Kind::DiskFull : CaptureFailure::Kind::CannotWrite, text};
}

// Whether the end of the streams has reached the file sink: then every byte
// before it is in the file. Set on a streaming thread, waited for on the
// main thread when no event loop may run (finishAtOnce).
class EndOfFile
{
public:
    void reached()
    {
        std::lock_guard guard(m_lock);
        m_reached = true;
        m_changed.notify_all();
    }
    bool waitFor(std::chrono::milliseconds limit)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [this] { return m_reached; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
};

void watchEndOfFile(const std::shared_ptr<EndOfFile> &end, GstElement *fileSink)
{
    const PadHandle pad = PadHandle::adopt(gst_element_get_static_pad(fileSink, "sink"));
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) {
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS)
                static_cast<std::shared_ptr<EndOfFile> *>(data)->get()->reached();
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<EndOfFile>(end),
        [](gpointer data) { delete static_cast<std::shared_ptr<EndOfFile> *>(data); });
}

} // namespace

struct MovieFileOutput::Recording {
    QString path;
    RecordingDelegate *delegate = nullptr;
    ElementHandle pipeline;
    std::unique_ptr<BusWatch> busWatch; // ends before the pipeline it watches
    GstElement *videoSource = nullptr;  // owned by the pipeline
    GstElement *audioSource = nullptr;
    GstElement *encoder = nullptr;
    GstElement *fileSink = nullptr;
    VideoEncoder videoEncoder; // the choice it was built with
    QString mode;              // the camera mode it was chosen for
    bool hasVideo = true;
    bool hasAudio = true;

    // Touched by the streaming threads.
    std::mutex lock;
    GstClockTime offset = GST_CLOCK_TIME_NONE;
    bool videoCapsSet = false;
    GstClockTime frameDuration = 0; // from the caps, for frames that carry none
    bool audioCapsSet = false;
    bool stalled = false; // sound has waited too long: the recording is being ended
    RecordingStats stats;

    // Bytes the muxer has written: whether finishing makes progress.
    std::shared_ptr<std::atomic<quint64>> written = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<EndOfFile> endOfFile = std::make_shared<EndOfFile>();

    // Main thread.
    std::optional<CaptureFailure> endReason;
    bool stopping = false;
    bool finished = false;
    QTimer *watchdog = nullptr;
};

// Main thread and the session's streaming thread, under the lock.
struct MovieFileOutput::EncoderChoices {
    mutable std::mutex lock;
    QHash<QString, VideoEncoder> chosen; // by camera mode
    QString mode;                        // of the newest frames
    size_t framesOfMode = 0;
    std::vector<SampleHandle> sampled;
    bool choosing = false;
};

MovieFileOutput::MovieFileOutput(QObject *parent)
    : QObject(parent)
    , m_post(this)
    , m_playableCheck(playableSeconds)
    , m_compaction(new TakeCompaction(this))
    , m_encoders(std::make_unique<EncoderChoices>())
{
    ensureGstreamer();
}

void MovieFileOutput::setTakeJournal(const QString &file)
{
    m_compaction->setJournal(file);
}

void MovieFileOutput::leaveCompactionToNextLaunch()
{
    m_compactionLeftToNextLaunch = true;
    m_compaction->stop();
}

void MovieFileOutput::setPlayableCheck(PlayableCheck check)
{
    m_playableCheck = check ? std::move(check) : PlayableCheck(playableSeconds);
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

VideoEncoder MovieFileOutput::videoEncoder() const
{
    std::lock_guard guard(m_encoders->lock);
    return m_encoders->chosen.value(m_encoders->mode);
}

bool MovieFileOutput::hasVideoEncoderChoice() const
{
    std::lock_guard guard(m_encoders->lock);
    return m_encoders->chosen.contains(m_encoders->mode);
}

void MovieFileOutput::sampleForEncoderChoice(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    const QString mode = modeOf(caps);
    if (!buffer || mode.isEmpty())
        return;
    std::vector<SampleHandle> frames;
    {
        std::lock_guard guard(m_encoders->lock);
        EncoderChoices &choices = *m_encoders;
        if (choices.mode != mode) {
            choices.mode = mode;
            choices.framesOfMode = 0;
            choices.sampled.clear();
        }
        if (choices.chosen.contains(mode) || choices.choosing
            || ++choices.framesOfMode <= kFramesSkippedForEncoderChoice)
            return;
        // A copy of its own: the camera's buffers go back to its pool.
        const BufferHandle copy = BufferHandle::adopt(gst_buffer_copy_deep(buffer));
        choices.sampled.push_back(SampleHandle::adopt(gst_sample_new(copy.get(), caps, nullptr, nullptr)));
        if (choices.sampled.size() < kFramesForEncoderChoice)
            return;
        frames.swap(choices.sampled);
        choices.choosing = true;
    }
    QThreadPool::globalInstance()->start(
        [post = m_post, this, frames = std::move(frames), mode, framesPerSecond = framesPerSecondOf(caps)] {
            const EncoderChoice choice = chooseVideoEncoder(frames, framesPerSecond);
            post.post([this, mode, choice] { encoderChosen(mode, choice); });
        });
}

void MovieFileOutput::encoderChosen(const QString &mode, const EncoderChoice &choice)
{
    {
        std::lock_guard guard(m_encoders->lock);
        m_encoders->choosing = false;
        m_encoders->chosen.insert(mode, choice.encoder);
    }
    qCInfo(lcCapture, "recordings of %s use %s (%s)", qUtf8Printable(mode),
           qUtf8Printable(choice.encoder.displayName()), qUtf8Printable(choice.reason));
    emit videoEncoderChosen(choice.encoder.displayName());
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
    recording->delegate = delegate;
    recording->hasVideo = m_hasVideo;
    recording->hasAudio = m_hasAudio;
    {
        std::lock_guard guard(m_encoders->lock);
        recording->mode = m_encoders->mode;
        recording->videoEncoder = m_encoders->chosen.value(recording->mode);
    }
    m_current = recording;

    const auto fail = [this, recording](const CaptureFailure &failure) {
        // Reported after the caller has returned, as every finish is, and
        // announced as every finish is.
        QMetaObject::invokeMethod(
            this,
            [this, recording, failure] {
                recording->stopping = true;
                if (recording->delegate)
                    recording->delegate->willFinishRecording(recording->path, failure);
                finish(recording, failure);
            },
            Qt::QueuedConnection);
    };

    // Refused before anything is written; the session and its preview go on.
    if (const QStringList missing = missingElements(CapturePart::Recording); !missing.isEmpty()) {
        const QString error = missingElementsError(missing);
        qCWarning(lcCapture, "cannot record: %s", qUtf8Printable(error));
        fail({CaptureFailure::Kind::MissingElements, error});
        return;
    }
    if (!recording->hasVideo && !recording->hasAudio) {
        fail({CaptureFailure::Kind::NoInputs, QStringLiteral("there is no camera and no microphone to record from")});
        return;
    }

    // Every write reaches the file at once: when the disk fills up, the
    // header rewritten last only counts samples that are on the disk.
    QString description = QStringLiteral("qtmux name=mux reserved-max-duration=%1 reserved-moov-update-period=%2 "
                                         "! filesink name=sink buffer-mode=unbuffered ")
                              .arg(quint64(kMaxRecordingSeconds) * GST_SECOND)
                              .arg(quint64(GST_SECOND / 2));
    // Each appsrc is its stream's only queue, so its level is the backlog
    // in front of the encoder (see pushVideo and pushAudio); its own thread
    // feeds the encoder.
    if (recording->hasVideo)
        description += QStringLiteral("appsrc name=video format=time is-live=false do-timestamp=false max-bytes=0 "
                                      "! videoconvert ! %1 ! mux.video_0 ")
                           .arg(recording->videoEncoder.pipelineFragment());
    if (recording->hasAudio)
        description += QStringLiteral("appsrc name=audio format=time is-live=false do-timestamp=false max-bytes=0 "
                                      "! audioconvert ! audioresample ! avenc_aac bitrate=128000 ! aacparse "
                                      "! mux.audio_0 ");
    ErrorHandle parseError;
    // The parsed pipeline's reference is floating: sinking it makes it ours.
    recording->pipeline = ElementHandle::sink(gst_parse_launch(description.toUtf8().constData(), parseError.out()));
    if (!recording->pipeline || parseError) {
        const QString error = parseError ? QString::fromUtf8(parseError->message) : QStringLiteral("cannot build");
        recording->pipeline.reset();
        fail({CaptureFailure::Kind::CannotBuild, error});
        return;
    }
    // The pipeline keeps its elements alive: the recording keeps plain pointers.
    const auto element = [bin = GST_BIN_CAST(recording->pipeline.get())](const char *name) {
        return ElementHandle::adopt(gst_bin_get_by_name(bin, name)).get();
    };
    recording->fileSink = element("sink");
    g_object_set(recording->fileSink, "location", QFile::encodeName(path).constData(), nullptr);
    if (recording->hasVideo) {
        recording->videoSource = element("video");
        recording->encoder = element("encoder");
    }
    if (recording->hasAudio)
        recording->audioSource = element("audio");

    watchWrites(recording->written, element("mux"));
    watchEndOfFile(recording->endOfFile, recording->fileSink);
    if (m_pipelineHook)
        m_pipelineHook(recording->pipeline.get());

    std::weak_ptr<Recording> weak = recording;
    recording->busWatch =
        std::make_unique<BusWatch>(recording->pipeline.get(), "recording", this, [this, weak](GstMessage *message) {
            if (const auto alive = weak.lock())
                handleMessage(alive, message);
        });

    if (gst_element_set_state(recording->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(recording->pipeline.get(), GST_STATE_NULL);
        fail({CaptureFailure::Kind::CannotWrite, QStringLiteral("cannot write %1").arg(path)});
        return;
    }
    if (!m_compaction->journal().isEmpty())
        TakeJournal(m_compaction->journal()).add(path);
    m_active.store(recording);
    m_compaction->setRecording(true);
    if (delegate)
        QMetaObject::invokeMethod(
            this,
            [recording] {
                if (!recording->finished && recording->delegate)
                    recording->delegate->didStartRecording(recording->path);
            },
            Qt::QueuedConnection);
}

void MovieFileOutput::stopRecording(const std::optional<CaptureFailure> &reason)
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
    // open for ever; one still writing what the encoders held is given time.
    recording->watchdog = new QTimer(this);
    std::weak_ptr<Recording> weak = recording;
    connect(recording->watchdog, &QTimer::timeout, this,
            [this, weak, lastWritten = recording->written->load(), waited = 0]() mutable {
                const auto late = weak.lock();
                if (!late)
                    return;
                waited += kFinishTimeoutMs;
                const quint64 written = late->written->load();
                if (written != lastWritten && waited < kFinishLimitMs) {
                    lastWritten = written;
                    return;
                }
                // Why it was stopped says more than that it could not finish.
                finish(late,
                       late->endReason.value_or(CaptureFailure{
                           CaptureFailure::Kind::NotFinished, QStringLiteral("the recording did not finish in time")}));
            });
    recording->watchdog->start(kFinishTimeoutMs);
}

void MovieFileOutput::handleMessage(const std::shared_ptr<Recording> &recording, GstMessage *message)
{
    // Warnings are only logged (by the bus watch).
    if (recording->finished || GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        return;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        finish(recording, recording->endReason);
        return;
    }
    const CaptureFailure failure = recordingFailure(errorOf(message), isFrom(message, recording->fileSink));
    std::shared_ptr<Recording> expected = recording;
    m_active.compare_exchange_strong(expected, nullptr);
    if (!recording->stopping && recording->delegate)
        recording->delegate->willFinishRecording(recording->path, failure);
    recording->stopping = true;
    finish(recording, failure);
}

void MovieFileOutput::finish(const std::shared_ptr<Recording> &recording, const std::optional<CaptureFailure> &failure)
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
    recording->busWatch.reset();

    if (!recording->pipeline || QFileInfo(recording->path).size() <= 0) {
        reportFinished(recording, failure, {});
        return;
    }
    // A normal end is complete when every stream got data; after an error
    // the crash-safe header decides, so the file itself is asked.
    bool gotStreams = false;
    {
        std::lock_guard guard(recording->lock);
        gotStreams = (!recording->hasVideo || recording->stats.videoFrames > 0)
                     && (!recording->hasAudio || recording->stats.audioBuffers > 0);
    }
    if (!failure && !gotStreams) {
        reportFinished(recording, failure, {});
        return;
    }
    // The discoverer may take seconds, and giving back the header room of a
    // long take more: both on a worker, answered here. A take is compacted
    // however it ended, before it is reported, so that what is opened or
    // saved is the finished movie; one finished while the program exits
    // stays as written (and in the journal, for the next launch).
    const bool compact = !(m_compactionLeftToNextLaunch && !m_compaction->journal().isEmpty());
    QThreadPool::globalInstance()->start([post = m_post, this, check = m_playableCheck, recording, failure, compact,
                                          path = recording->path, journal = m_compaction->journal()] {
        Examined examined;
        examined.playable = check(path);
        if (failure && examined.playable > 0)
            examined.kept = keptStreamsText(readMovieTracks(path));
        std::optional<CompactionResult> compaction;
        if (compact && examined.playable > 0)
            compaction = TakeCompaction::compact(path, journal);
        post.post([this, recording, failure, examined, compaction] {
            if (compaction)
                m_compaction->finished(recording->path, *compaction);
            reportFinished(recording, failure, examined);
        });
    });
}

bool MovieFileOutput::finishAtOnce(int limitMs)
{
    const std::shared_ptr<Recording> recording = m_current;
    if (!recording || recording->finished)
        return true;
    recording->finished = true; // reported by nobody: no event loop runs for it
    std::shared_ptr<Recording> expected = recording;
    m_active.compare_exchange_strong(expected, nullptr);
    if (recording->watchdog)
        recording->watchdog->stop();
    // Its messages would be handed to an event loop that no longer runs.
    recording->busWatch.reset();
    if (!recording->pipeline)
        return true;
    if (!recording->stopping) {
        recording->stopping = true;
        if (recording->videoSource)
            gst_app_src_end_of_stream(GST_APP_SRC(recording->videoSource));
        if (recording->audioSource)
            gst_app_src_end_of_stream(GST_APP_SRC(recording->audioSource));
    }
    // The muxer writes the final header before the end reaches the file.
    const bool completed = recording->endOfFile->waitFor(std::chrono::milliseconds(limitMs));
    gst_element_set_state(recording->pipeline.get(), GST_STATE_NULL);
    qCInfo(lcCapture, "%s %s", qUtf8Printable(recording->path),
           completed ? "finished at once" : "left as the last header rewrite had it: it did not finish in time");
    return completed;
}

// What a take that ended holds, told to its delegate.
void MovieFileOutput::reportFinished(const std::shared_ptr<Recording> &recording,
                                     const std::optional<CaptureFailure> &failure, const Examined &examined)
{
    const bool complete = examined.playable > 0;
    RecordingStats stats;
    {
        std::lock_guard guard(recording->lock);
        stats = recording->stats;
    }
    std::optional<CaptureFailure> reported = failure;
    // Ended by a fault, the movie holds what reached the file before it.
    if (reported && complete) {
        while (reported->text.endsWith(QLatin1Char('.')))
            reported->text.chop(1);
        reported->text +=
            QStringLiteral("; ")
            + (examined.kept.isEmpty() ? QStringLiteral("it plays for %1 s").arg(examined.playable, 0, 'f', 1)
                                       : examined.kept);
    }
    if (!reported && !complete) {
        const bool noPicture = recording->hasVideo && stats.videoFrames == 0;
        const bool noSound = recording->hasAudio && stats.audioBuffers == 0;
        reported = CaptureFailure{CaptureFailure::Kind::Incomplete,
                                  noPicture ? QStringLiteral("no picture reached the recording")
                                  : noSound ? QStringLiteral("no sound reached the recording")
                                            : QStringLiteral("the recording is incomplete")};
    }
    if (stats.droppedVideoFrames > 0) {
        qCWarning(lcCapture, "%s: %lld of %lld frames dropped: the video encoder did not keep up",
                  qUtf8Printable(recording->path), static_cast<long long>(stats.droppedVideoFrames),
                  static_cast<long long>(stats.videoFrames + stats.droppedVideoFrames));
        stepFasterAfter(*recording);
    }
    m_compaction->setRecording(isRecording());
    if (recording->delegate)
        recording->delegate->didFinishRecording(recording->path, reported, complete);
}

// The next take of the mode a take that dropped frames was recorded in
// starts one preset faster, unless the choice has moved on since.
void MovieFileOutput::stepFasterAfter(const Recording &recording)
{
    std::lock_guard guard(m_encoders->lock);
    if (recording.mode.isEmpty() || m_encoders->chosen.value(recording.mode) != recording.videoEncoder)
        return;
    if (const std::optional<VideoEncoder> faster = fasterEncoder(recording.videoEncoder)) {
        m_encoders->chosen.insert(recording.mode, *faster);
        qCInfo(lcCapture, "the next recording of %s uses %s", qUtf8Printable(recording.mode),
               qUtf8Printable(faster->displayName()));
    }
}

void MovieFileOutput::pushVideo(GstSample *sample)
{
    const std::shared_ptr<Recording> recording = m_active.load();
    if (!recording) {
        sampleForEncoderChoice(sample);
        return;
    }
    if (!recording->videoSource)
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
                    configureEncoder(recording->encoder, width, height);
            }
            recording->videoCapsSet = true;
        }
        // A whole frame is dropped before the encoder; the frames around it
        // keep their times, so the movie keeps the take's length. What waits
        // is counted in frames: after a drop the queue spans more time than
        // its frames fill.
        const GstClockTime waiting = recording->frameDuration > 0
                                         ? gst_app_src_get_current_level_buffers(source) * recording->frameDuration
                                         : gst_app_src_get_current_level_time(source);
        if (waiting >= kMaxQueuedVideoTime || gst_app_src_get_current_level_bytes(source) >= kMaxQueuedVideoBytes) {
            if (recording->stats.droppedVideoFrames++ == 0)
                qCWarning(lcCapture, "the video encoder falls behind: frames are dropped from %s",
                          qUtf8Printable(recording->path));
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
    gst_app_src_push_buffer(source, copy); // takes the buffer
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
        if (gst_app_src_get_current_level_time(source) >= kMaxQueuedAudioTime) {
            if (!recording->stalled) {
                recording->stalled = true;
                std::weak_ptr<Recording> weak = recording;
                m_post.post([this, weak] {
                    if (const auto stalled = weak.lock(); stalled && m_active.load() == stalled)
                        stopRecording(CaptureFailure{CaptureFailure::Kind::Stalled,
                                                     QStringLiteral("the recording stopped taking data: the disk or "
                                                                    "the encoder does not keep up")});
                });
            }
            return;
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
    gst_app_src_push_buffer(source, copy); // takes the buffer
}

double playableSeconds(const QString &path)
{
    ensureGstreamer();
    ErrorHandle error;
    const DiscovererHandle discoverer = DiscovererHandle::adopt(gst_discoverer_new(5 * GST_SECOND, error.out()));
    if (!discoverer)
        return 0;
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    const DiscovererInfoHandle info =
        DiscovererInfoHandle::adopt(gst_discoverer_discover_uri(discoverer.get(), uri.constData(), error.out()));
    if (!info || gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK)
        return 0;
    const StreamInfoListHandle streams = StreamInfoListHandle::adopt(gst_discoverer_info_get_stream_list(info.get()));
    return streams ? double(gst_discoverer_info_get_duration(info.get())) / GST_SECOND : 0;
}
