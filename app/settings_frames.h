// Window frames kept as four integer settings.
#pragma once

#include "app/settings_keys.h"

#include <QRectF>
#include <QSize>

class Preferences;

// The frame the window takes on a first run.
QRectF firstRunFrame(FrameKeys keys);
// The smallest frame the store keeps for the window: the window's minimum.
QSize smallestFrame(FrameKeys keys);

// The stored frame, used whole or not at all: where the store holds none
// that the window could have had, a number outside its key's range (an
// absent size reads 0, below every minimum) or a size larger than
// `largest` (the whole desktop; empty: no bound), the first-run frame.
QRectF readFrame(const Preferences &defaults, FrameKeys keys, const QSize &largest);
// Each of x, y, width and height truncated toward zero.
void writeFrame(Preferences &defaults, FrameKeys keys, const QRectF &frame);
