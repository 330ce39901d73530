/*
 * Finds settings in the kSettings table by key and turns stored numbers into usable ones, with the
 * range and first-run value taken from the same entry.
 */
#include "app/settings_keys.h"

#include <algorithm>
#include <cmath>

bool SettingRange::wholeNumbers() const
{
    return step == std::trunc(step);
}

const SettingEntry &settingEntry(SettingKey key)
{
    for (const SettingEntry &entry : kSettings) {
        if (entry.key == key)
            return entry;
    }
    // Undefined behaviour if reached, so each key needs a table entry.
    Q_UNREACHABLE();
}

QString settingName(SettingKey key)
{
    return QString::fromLatin1(settingEntry(key).name);
}

const SettingRange &settingRange(SettingKey key)
{
    const SettingEntry &entry = settingEntry(key);
    Q_ASSERT(entry.range);
    return *entry.range;
}

double usableSettingValue(SettingKey key, std::optional<double> stored)
{
    const SettingEntry &entry = settingEntry(key);
    const SettingRange &range = settingRange(key);
    // An absent key reads 0; a 0 outside the range is taken for one.
    const bool zeroAllowed = range.minimum <= 0.0 && 0.0 <= range.maximum;
    if (!stored || std::isnan(*stored) || (*stored == 0.0 && !zeroAllowed)) {
        if (const auto *integer = std::get_if<qint64>(&entry.firstRun))
            return double(*integer);
        // A key with a range must have a numeric first-run value, or this throws.
        return double(std::get<float>(entry.firstRun));
    }
    const double held = std::clamp(*stored, range.minimum, range.maximum);
    // With a range of 1 to 10 in steps of 1, 12.7 gives 10 and 3.8 gives 3.
    return range.wholeNumbers() ? std::trunc(held) : held;
}
