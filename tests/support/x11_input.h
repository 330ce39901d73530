// Real input through the X server's XTest extension: the pointer and the
// keyboard as a user's devices, automation or a remote-control tool give
// them, seen by the window manager and the program alike. Each event waits
// `after` behind the one before it, timed by the X server on a connection
// of its own, so the program's own requests are never held up by it.
#pragma once

#include <QPoint>
#include <chrono>
#include <cstdint>

namespace x11 {

void movePointer(QPoint global, std::chrono::milliseconds after = {});
// Button 1 unless told.
void pressButton(std::chrono::milliseconds after = {}, uint8_t button = 1);
void releaseButton(std::chrono::milliseconds after = {}, uint8_t button = 1);
// The key that gives this keysym, pressed and released.
void tapKey(uint32_t keysym);

// Whether a client holds the pointer in an active grab, as a window manager
// does through a move it runs.
bool pointerGrabbed();

} // namespace x11
