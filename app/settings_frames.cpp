/*
 * Turns a window's frame into four integer settings and back, with limits and first-run values
 * taken from the kSettings table. Reading does the checking: one unusable number makes
 * firstRunFrame supply all four. Writing checks nothing, so a bad frame is caught only when it is
 * next read.
 */
#include "app/settings_frames.h"

#include "platform/preferences.h"

#include <cmath>

namespace {

// std::get throws if the key's first-run value is not a qint64, so frame keys must keep integer
// defaults.
double firstRunValue(SettingKey key)
{
    return double(std::get<qint64>(settingEntry(key).firstRun));
}

} // namespace

QRectF firstRunFrame(FrameKeys keys)
{
    return QRectF(firstRunValue(keys.x), firstRunValue(keys.y), firstRunValue(keys.w), firstRunValue(keys.h));
}

QSize smallestFrame(FrameKeys keys)
{
    return QSize(int(settingRange(keys.w).minimum), int(settingRange(keys.h).minimum));
}

QRectF readFrame(const Preferences &defaults, FrameKeys keys, const QSize &largest)
{
    // A stored width of 300 under kDocFrameKeys is below 360, so the result is 530, 205, 800, 306,
    // whatever the other three hold.
    for (SettingKey key : {keys.x, keys.y, keys.w, keys.h}) {
        if (!settingRange(key).holds(double(defaults.integerForKey(key))))
            return firstRunFrame(keys);
    }
    const QRectF frame(double(defaults.integerForKey(keys.x)), double(defaults.integerForKey(keys.y)),
                       double(defaults.integerForKey(keys.w)), double(defaults.integerForKey(keys.h)));
    if (!largest.isEmpty() && (frame.width() > largest.width() || frame.height() > largest.height()))
        return firstRunFrame(keys);
    return frame;
}

void writeFrame(Preferences &defaults, FrameKeys keys, const QRectF &frame)
{
    defaults.setInteger(keys.x, qint64(std::trunc(frame.x())));
    defaults.setInteger(keys.y, qint64(std::trunc(frame.y())));
    defaults.setInteger(keys.w, qint64(std::trunc(frame.width())));
    defaults.setInteger(keys.h, qint64(std::trunc(frame.height())));
}
