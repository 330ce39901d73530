// Writing the session's picture and sound into a QuickTime movie.
//
// Each recording is a pipeline of its own (appsrc → H.264 / AAC → qtmux →
// file) fed with the session's buffers, so a failure while writing (a full
// disk, say) ends that recording, and a missing encoder or muxer refuses it,
// and neither stops the session or its preview. qtmux writes in its
// crash-safe mode: the file's header is rewritten every half second, so a
// killed program or a power cut leaves a movie playable up to less than a
// second before.
#pragma once

#include "capture/bus_watch.h"
#include "capture/capture_failure.h"
#include "capture/gst_handles.h"
#include "capture/video_encoder_choice.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;
class TakeCompaction;

// Answers and reports of one recording, on the main thread. A failure
// says why the recording ended other than as asked; none: it was stopped,
// and when finished, its file is complete.
class RecordingDelegate
{
public:
    virtual ~RecordingDelegate() = default;
    // A recording may start on the next frame, not on an exact sample.
    virtual bool captureOutputShouldProvideSampleAccurateRecordingStart() { return false; }
    virtual void didStartRecording(const QString &path) = 0;
    virtual void willFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure) = 0;
    // successfullyFinished: the file on disk is complete and playable, also
    // after a failure.
    virtual void didFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure,
                                    bool successfullyFinished) = 0;
};

struct RecordingStats {
    qint64 videoFrames = 0;
    qint64 droppedVideoFrames = 0;
    qint64 audioBuffers = 0;
    qint64 lastVideoEndNs = -1; // end of the last frame, from the recording's start
    qint64 lastAudioEndNs = -1;
};

// The longest recording the crash-safe header has room for. Past it the
// recording ends, finished and playable, with a failure saying so.
inline constexpr qint64 kMaxRecordingSeconds = 4 * 3600;

class MovieFileOutput : public QObject
{
    Q_OBJECT

public:
    explicit MovieFileOutput(QObject *parent = nullptr);
    ~MovieFileOutput() override;

    bool isRecording() const;
    QString outputPath() const;

    // The delegate must outlive the recording's reports.
    void startRecordingToOutputFileURL(const QString &path, RecordingDelegate *delegate);
    // reason: why the recording ends when nobody asked it to (a device
    // lost); the reports carry it as their failure, and the file is
    // finished as at a plain stop.
    void stopRecording(const std::optional<CaptureFailure> &reason = std::nullopt);

    // Statistics of the current or the last recording.
    RecordingStats stats() const;

    // Called by the session from its streaming threads.
    void setInputs(bool hasVideo, bool hasAudio);
    void pushVideo(GstSample *sample);
    void pushAudio(GstSample *sample);

    // How long stopping may go without data reaching the file before the
    // recording is ended by force; and how long it may take in all while
    // the encoders work through what they hold.
    static constexpr int kFinishTimeoutMs = 5000;
    static constexpr int kFinishLimitMs = 20000;

    // How many seconds a finished file plays (0: it does not); asked on a
    // worker thread, so that a slow answer never holds up the window.
    // playableSeconds unless told otherwise (tests).
    using PlayableCheck = std::function<double(const QString &path)>;
    void setPlayableCheck(PlayableCheck check);

    // Where takes are noted while their movie may still carry its reserved
    // header room, so that a take cut short by a crash is compacted at the
    // next launch (see take_journal.h); empty: not noted. A take that
    // finishes, however it ended, is compacted in either case before it is
    // reported finished, or waits for room (see take_compaction.h).
    void setTakeJournal(const QString &file);
    // From now on a take that finishes keeps its header room, and its place
    // in the journal, for the next launch to give back: the program exits,
    // and compacting a long take costs as much as copying it. Without a
    // journal takes are compacted as ever.
    void leaveCompactionToNextLaunch();
    // The compaction of finished takes: those that wait for room, the takes
    // an earlier run left.
    TakeCompaction *takeCompaction() const { return m_compaction; }

    // Finishes the current recording where no event loop may run any more
    // (the program is being ended from inside one, its display gone): its
    // streams are ended and the file completed on the calling thread, within
    // limitMs, and it stays in the journal for the next launch to compact.
    // No report follows. False when the file was not completed in time.
    bool finishAtOnce(int limitMs = kFinishTimeoutMs);

    // The video encoder the next recording of the camera's current mode
    // uses. It is chosen from the camera's first frames after a mode starts
    // (see video_encoder_choice.h), on a worker, and after a take that
    // dropped frames the next one of that mode takes the next faster
    // preset. Until chosen, x264 at its default preset.
    VideoEncoder videoEncoder() const;
    bool hasVideoEncoderChoice() const;

    // Called with each recording's pipeline once it is built, before it
    // plays (tests: an encoder slowed down, a level watched).
    using PipelineHook = std::function<void(GstElement *pipeline)>;
    void setPipelineHook(PipelineHook hook) { m_pipelineHook = std::move(hook); }

signals:
    // The encoder for the camera's current mode has been chosen.
    void videoEncoderChosen(const QString &encoder);

private:
    struct Recording;
    struct EncoderChoices;

    void handleMessage(const std::shared_ptr<Recording> &recording, GstMessage *message);
    // What a finished file was found to be, on a worker.
    struct Examined {
        double playable = 0; // seconds it plays
        QString kept;        // how much of each stream, after a fault
    };

    void finish(const std::shared_ptr<Recording> &recording, const std::optional<CaptureFailure> &failure);
    void reportFinished(const std::shared_ptr<Recording> &recording, const std::optional<CaptureFailure> &failure,
                        const Examined &examined);
    void sampleForEncoderChoice(GstSample *sample);
    void stepFasterAfter(const Recording &recording);
    void encoderChosen(const QString &mode, const EncoderChoice &choice);

    MainThreadPost m_post; // the worker's answers, while this output lives
    PlayableCheck m_playableCheck;
    PipelineHook m_pipelineHook;
    TakeCompaction *m_compaction;
    bool m_compactionLeftToNextLaunch = false;
    std::atomic<std::shared_ptr<Recording>> m_active;
    std::shared_ptr<Recording> m_current; // main thread: the recording not yet reported finished
    std::unique_ptr<EncoderChoices> m_encoders;
    std::atomic<bool> m_hasVideo{true};
    std::atomic<bool> m_hasAudio{true};
};

// How many seconds a movie file plays: 0 when it cannot be opened or holds
// no playable stream; may take up to five seconds.
double playableSeconds(const QString &path);
inline bool isPlayableMovie(const QString &path)
{
    return playableSeconds(path) > 0;
}
