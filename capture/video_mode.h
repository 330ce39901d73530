// The "high" preset: the camera's best mode up to 1920 × 1080 at 24 frames
// a second or more.
#pragma once

#include <QString>
#include <gst/gst.h>
#include <optional>

struct VideoMode {
    bool compressed = false; // image/jpeg, decoded after the source
    QString format;          // raw pixel format, when the camera names one we like
    int width = 0;
    int height = 0;
    int fpsNumerator = 0;
    int fpsDenominator = 1;

    // Caps that fix the source to this mode.
    QString caps() const;
};

inline constexpr int kMaxWidth = 1920;
inline constexpr int kMaxHeight = 1080;
inline constexpr double kMinFps = 24.0;

// Nothing when the caps offer no raw or JPEG video at all.
std::optional<VideoMode> chooseVideoMode(const GstCaps *offered, int maxWidth = kMaxWidth, int maxHeight = kMaxHeight);
