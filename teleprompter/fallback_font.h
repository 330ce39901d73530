// The teleprompter's fallback face: "Helvetica Neue Bold Italic" where it is
// installed, else a Helvetica-like bold italic sans.
#pragma once

#include <QFont>
#include <optional>

inline constexpr double kFallbackFontSize = 20.0;

// Nothing when neither the face nor a stand-in is installed.
std::optional<QFont> fallbackFace(double pointSize);
