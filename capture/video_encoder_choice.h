// Which H.264 encoder the recordings of a camera mode use.
//
// A hardware encoder through VA-API when GStreamer offers one that works on
// this machine (a listed element may still fail on the device, so it is
// tried on real frames), else x264 at the slowest of its fast presets that
// keeps up with the camera, measured on the camera's own frames: a detailed
// scene costs the encoder several times what a plain one does, and x264's
// slower presets give a better picture for the same bit rate.
#pragma once

#include "capture/gst_handles.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct VideoEncoder {
    QString factory = QStringLiteral("x264enc");
    QString preset = QStringLiteral("veryfast"); // x264's speed-preset; unused by hardware encoders

    bool isHardware() const { return factory != QLatin1String("x264enc"); }
    // The encoder as a piece of a pipeline description, named "encoder";
    // its bit rate is set once the picture size is known (bitrateFor).
    QString pipelineFragment() const;
    // "x264 veryfast", "vah264enc"
    QString displayName() const;
    bool operator==(const VideoEncoder &) const = default;
};

// x264's presets the choice goes through, slowest first.
inline const QStringList kX264Presets{QStringLiteral("veryfast"), QStringLiteral("superfast"),
                                      QStringLiteral("ultrafast")};
// VA-API encoders, in the order they are tried: the va plugin's, then the
// older gstreamer-vaapi one.
inline const QStringList kHardwareEncoders{QStringLiteral("vah264enc"), QStringLiteral("vaapih264enc")};

// The next faster x264 preset; none past the fastest or for hardware.
std::optional<VideoEncoder> fasterEncoder(const VideoEncoder &encoder);

// The encoders' bit rate for a picture size, in kbit/s.
guint bitrateFor(int width, int height);
// Sets an encoder made from a pipelineFragment up for a picture size: its
// bit rate, and a key frame every 60 frames at most.
void configureEncoder(GstElement *encoder, int width, int height);

// How fast an encoder went on a set of frames.
struct EncodingRate {
    bool works = false;         // it took the frames and gave encoded ones
    bool finished = false;      // before the trial gave up on it
    double framesPerSecond = 0; // when finished

    bool reaches(double wanted) const { return works && finished && framesPerSecond >= wanted; }
};

// Encodes frames (samples carrying their caps), converted as a recording
// converts them, as fast as the encoder goes. Gives up once it is clear
// that the rate stays below atLeast (0: waits up to a few seconds).
EncodingRate encodingRate(const VideoEncoder &encoder, const std::vector<SampleHandle> &frames, double atLeast = 0);

struct EncoderChoice {
    VideoEncoder encoder;
    QString reason; // the figures it was chosen by, for the log
};

// Chooses for frames arriving framesPerSecond times a second: the first
// hardware encoder that is installed, works and keeps up; else the slowest
// x264 preset that encodes them with some room to spare; else the fastest.
// Takes a few seconds at most, on the calling thread.
EncoderChoice chooseVideoEncoder(const std::vector<SampleHandle> &frames, double framesPerSecond,
                                 const QStringList &hardware = kHardwareEncoders);
