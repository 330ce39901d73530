// Why the capture session or a recording failed: a kind that the program
// acts on, and the text that the log and the user are shown. Where a step
// may fail it answers std::optional<CaptureFailure>, nothing when it went
// as asked.
#pragma once

#include <QString>

struct CaptureFailure {
    enum class Kind {
        // Refused before anything runs or is written.
        MissingElements,   // a GStreamer element the session or the recording needs is not installed
        NoInputs,          // neither a camera nor a microphone to take from
        DeviceUnavailable, // a chosen device gives no source element
        CannotBuild,       // the pipeline cannot be made or linked
        StartFailed,       // the session's pipeline does not start playing
        // A running session stopped on its own, and ended the recording.
        DeviceLost,     // a device went away, fell silent or failed
        CaptureStopped, // the session's pipeline failed or ended otherwise
        // A recording ended by its own pipeline.
        CannotWrite,     // the movie file cannot be opened or written
        DiskFull,        // no room is left where the movie is written
        Stalled,         // the file or the encoders stopped taking data
        RecordingFailed, // another error of the recording's pipeline (an encoder, the muxer)
        // Found once a stopped recording was to be finished.
        NotFinished, // the movie was not finished in time
        Incomplete,  // ended without an error, but the file does not play
    };

    Kind kind{};
    QString text; // set inside a sentence of the log or of an alert

    friend bool operator==(const CaptureFailure &, const CaptureFailure &) = default;
};
