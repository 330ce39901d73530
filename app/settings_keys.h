// The one table of settings keys: name, kind and first-run value.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <variant>

enum class SettingKind { Integer, Float, String, Data };

enum class SettingKey {
    FirstTimeRunning,
    OpenImmediately,
    AskMe,
    Trans,
    Step,
    Smooth,
    Alpha,
    VerticalSpeed,
    Iphone,
    VcrX,
    VcrY,
    VcrW,
    VcrH,
    DocX,
    DocY,
    DocW,
    DocH,
    TeleX,
    TeleY,
    TeleW,
    TeleH,
    FontColor,
    Font0,
    VideoNumber,
    VideoName,
    AudioNumber,
    AudioName,
    Data,
    FirstTime,
    Tip,
    Dock,
    VoiceFollow,
    VoiceModel,
    OutputScreen,
    OutputFollows,
    OutputMirrorH,
    OutputMirrorV,
    StripMirrorH,
    StripMirrorV,
    Countdown,
};

// First-run values that are not plain numbers: the colour and the font are
// encoded when the defaults are written.
enum class ComputedDefault { RedColor, FallbackFont };

using FirstRunValue = std::variant<std::monostate, qint64, float, ComputedDefault>;

// The values a numeric setting's control can take. Stored values are held
// to it when they are applied, and the control is given the same range.
// For the frame keys, the numbers a window's frame can have: a stored frame
// with one outside it is not used (app/settings_frames.h).
struct SettingRange {
    double minimum;
    double maximum;
    double step; // the control's increment; a whole step means whole numbers

    bool wholeNumbers() const;
    bool holds(double value) const { return minimum <= value && value <= maximum; }
};

// How far from the primary screen's corner a window can stand or reach on
// any desktop: Qt's limit on a window's size. A frame number beyond it in
// the store is damage, and window arithmetic on it would overflow.
inline constexpr double kFarthestPoint = 16777215;
inline constexpr SettingRange kFramePosition{-kFarthestPoint, kFarthestPoint, 1.0};
// The sizes a window's frame can have: at least its minimum (below which
// the window cannot be used, and which the user cannot make smaller).
constexpr SettingRange frameSide(double minimum)
{
    return SettingRange{minimum, kFarthestPoint, 1.0};
}

struct SettingEntry {
    SettingKey key;
    const char *name;
    SettingKind kind;
    FirstRunValue firstRun; // monostate: the key stays absent until its owner writes it
    std::optional<SettingRange> range = std::nullopt;
};

// In the order in which a first run writes the defaults.
inline constexpr std::array<SettingEntry, 40> kSettings{{
    {SettingKey::FirstTimeRunning, "firstTimeRunning", SettingKind::Integer, qint64(1)},
    {SettingKey::OpenImmediately, "iOpenImmediately", SettingKind::Integer, qint64(1)},
    {SettingKey::AskMe, "iAskMe", SettingKind::Integer, qint64(0)},
    {SettingKey::Trans, "iTrans", SettingKind::Float, 0.2f, SettingRange{0.0, 1.0, 0.01}},
    {SettingKey::Step, "iStep", SettingKind::Float, 50.0f, SettingRange{1.0, 200.0, 1.0}},
    {SettingKey::Smooth, "iSmooth", SettingKind::Float, 0.01f, SettingRange{0.001, 0.1, 0.001}},
    {SettingKey::Alpha, "iAlpha", SettingKind::Integer, qint64(0)},
    {SettingKey::VerticalSpeed, "iverticalSpeed", SettingKind::Integer, qint64(2), SettingRange{1.0, 20.0, 1.0}},
    {SettingKey::Iphone, "iIphone", SettingKind::Integer, qint64(0)},
    {SettingKey::VcrX, "iVCR-x", SettingKind::Integer, qint64(100), kFramePosition},
    {SettingKey::VcrY, "iVCR-y", SettingKind::Integer, qint64(420), kFramePosition},
    {SettingKey::VcrW, "iVCR-w", SettingKind::Integer, qint64(426), frameSide(426)},
    {SettingKey::VcrH, "iVCR-h", SettingKind::Integer, qint64(364), frameSide(364)},
    {SettingKey::DocX, "iDoc-x", SettingKind::Integer, qint64(530), kFramePosition},
    {SettingKey::DocY, "iDoc-y", SettingKind::Integer, qint64(205), kFramePosition},
    {SettingKey::DocW, "iDoc-w", SettingKind::Integer, qint64(800), frameSide(360)},
    {SettingKey::DocH, "iDoc-h", SettingKind::Integer, qint64(306), frameSide(150)},
    {SettingKey::TeleX, "iTele-x", SettingKind::Integer, qint64(100), kFramePosition},
    {SettingKey::TeleY, "iTele-y", SettingKind::Integer, qint64(130), kFramePosition},
    {SettingKey::TeleW, "iTele-w", SettingKind::Integer, qint64(1230), frameSide(200)},
    {SettingKey::TeleH, "iTele-h", SettingKind::Integer, qint64(70), frameSide(30)},
    {SettingKey::FontColor, "iFontColor", SettingKind::Data, ComputedDefault::RedColor},
    {SettingKey::Font0, "iFont0", SettingKind::Data, ComputedDefault::FallbackFont},
    {SettingKey::VideoNumber, "iVideoNumber", SettingKind::Integer, {}},
    {SettingKey::VideoName, "iVideoName", SettingKind::String, {}},
    {SettingKey::AudioNumber, "iAudioNumber", SettingKind::Integer, {}},
    {SettingKey::AudioName, "iAudioName", SettingKind::String, {}},
    {SettingKey::Data, "iData", SettingKind::Data, {}},
    {SettingKey::FirstTime, "firstTime", SettingKind::Integer, {}},
    {SettingKey::Tip, "iTip", SettingKind::Integer, {}},
    {SettingKey::Dock, "iDock", SettingKind::Integer, {}},
    {SettingKey::VoiceFollow, "iVoiceFollow", SettingKind::Integer, qint64(0)},
    {SettingKey::VoiceModel, "iVoiceModel", SettingKind::String, {}},
    {SettingKey::OutputScreen, "iOutputScreen", SettingKind::String, {}},
    {SettingKey::OutputFollows, "iOutputFollows", SettingKind::Integer, qint64(0)},
    {SettingKey::OutputMirrorH, "iOutputMirrorH", SettingKind::Integer, qint64(0)},
    {SettingKey::OutputMirrorV, "iOutputMirrorV", SettingKind::Integer, qint64(0)},
    {SettingKey::StripMirrorH, "iStripMirrorH", SettingKind::Integer, qint64(0)},
    {SettingKey::StripMirrorV, "iStripMirrorV", SettingKind::Integer, qint64(0)},
    {SettingKey::Countdown, "iCountdown", SettingKind::Integer, qint64(0)},
}};

const SettingEntry &settingEntry(SettingKey key);
QString settingName(SettingKey key);
// The range of a key that has one.
const SettingRange &settingRange(SettingKey key);

// The value a ranged key's control takes for what the store holds. Nothing
// usable stored (absent, not a number, or a 0 that the range leaves out)
// gives the first-run value; anything else, infinities included, is held
// to the range, and truncated where the control counts in whole numbers.
double usableSettingValue(SettingKey key, std::optional<double> stored);

// The four keys of one window frame, in x, y, width, height order.
struct FrameKeys {
    SettingKey x, y, w, h;
};
inline constexpr FrameKeys kVcrFrameKeys{SettingKey::VcrX, SettingKey::VcrY, SettingKey::VcrW, SettingKey::VcrH};
inline constexpr FrameKeys kDocFrameKeys{SettingKey::DocX, SettingKey::DocY, SettingKey::DocW, SettingKey::DocH};
inline constexpr FrameKeys kTeleFrameKeys{SettingKey::TeleX, SettingKey::TeleY, SettingKey::TeleW, SettingKey::TeleH};
