// Window frames kept as four integer settings.
#pragma once

#include "app/settings_keys.h"

#include <QRectF>

class Preferences;

QRectF readFrame(const Preferences &defaults, FrameKeys keys);
// Each of x, y, width and height truncated toward zero.
void writeFrame(Preferences &defaults, FrameKeys keys, const QRectF &frame);
