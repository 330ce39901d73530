/*
 * Turns slider values into label texts, and turns typed text into a whole number that can then be
 * held to a setting's range. The functions keep no state.
 */
#include "teleprompter/control_formats.h"

#include "app/settings_keys.h"

#include <algorithm>
#include <limits>

namespace {

// printf's "%2.1f": at least two characters, one decimal.
QString fixedOneDecimal(float value)
{
    return QString::asprintf("%2.1f", double(value));
}

} // namespace

QString transparencyLabel(float sliderValue)
{
    // A slider at 0.25 gives 25, shown as "Transparency = 25.0".
    const float percent = sliderValue * 100.0f; // a 32-bit product, as shown
    return QStringLiteral("Transparency = ") + fixedOneDecimal(percent);
}

QString scrollStepLabel(int sliderValue)
{
    return QStringLiteral("Scroll Step = %1").arg(sliderValue);
}

QString scrollSmoothLabel(float sliderValue)
{
    const float milliseconds = sliderValue * 1000.0f;
    return QStringLiteral("Scroll Smooth = ") + fixedOneDecimal(milliseconds);
}

int leadingInteger(const QString &text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9') {
        // Capping at every digit keeps long input from overflowing: "9999999999" stops at
        // 2147483647, and with a minus sign the result is -2147483647. One more digit on a capped
        // value still fits in 64 bits.
        value = std::min<qint64>(value * 10 + (text.at(i).unicode() - u'0'), std::numeric_limits<int>::max());
        ++i;
    }
    return int(negative ? -value : value);
}

int clampVerticalStep(int value)
{
    const SettingRange &range = settingRange(SettingKey::VerticalSpeed);
    return std::clamp(value, int(range.minimum), int(range.maximum));
}
