/*
 * Moves a window frame between a rectangle and four integer settings; a saved frame loses its
 * fractions once and then reads back unchanged.
 */
#include "app/settings_frames.h"

#include "platform/preferences.h"

#include <cmath>

QRectF readFrame(const Preferences &defaults, FrameKeys keys)
{
    return QRectF(double(defaults.integerForKey(keys.x)), double(defaults.integerForKey(keys.y)),
                  double(defaults.integerForKey(keys.w)), double(defaults.integerForKey(keys.h)));
}

void writeFrame(Preferences &defaults, FrameKeys keys, const QRectF &frame)
{
    // -10.6 becomes -10 and 799.9 becomes 799.
    defaults.setInteger(keys.x, qint64(std::trunc(frame.x())));
    defaults.setInteger(keys.y, qint64(std::trunc(frame.y())));
    defaults.setInteger(keys.w, qint64(std::trunc(frame.width())));
    defaults.setInteger(keys.h, qint64(std::trunc(frame.height())));
}
