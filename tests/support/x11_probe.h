// Asking the X server itself how our windows stand: properties, the window
// manager's frame around a window, the stacking order. Window-system suites
// read these instead of the program's own idea of its windows.
#pragma once

#include <QRect>
#include <array>
#include <vector>

#include <xcb/xcb.h>

class QWidget;

namespace x11 {

xcb_connection_t *connection();
xcb_atom_t atom(const char *name);
xcb_window_t rootWindow();

// A 32-bit property of a window (an empty list when it has none).
std::vector<uint32_t> property(xcb_window_t window, const char *name, xcb_atom_t type);
std::vector<uint32_t> property(QWidget *window, const char *name, xcb_atom_t type);
bool hasNetWmState(QWidget *window, const char *state);
// A request to the window manager about a window, as a pager or the user's
// window menu sends it (for example _NET_WM_DESKTOP to move it).
void askWindowManager(xcb_window_t window, const char *messageType, std::array<uint32_t, 5> data);
void askWindowManager(QWidget *window, const char *messageType, std::array<uint32_t, 5> data);

// The top-level X window (child of the root) holding a window: the window
// manager's frame around it.
xcb_window_t outerWindowOf(xcb_window_t window);
xcb_window_t outerWindowOf(QWidget *window);
// That frame on screen, in Qt's coordinates.
QRect serverFrame(xcb_window_t window);
QRect serverFrame(QWidget *window);
// Whether the window is mapped and all its ancestors are: it can be seen.
bool viewable(xcb_window_t window);
// Root children from bottom to top.
std::vector<xcb_window_t> stacking();
// The window that has the keyboard.
xcb_window_t inputFocus();
// Lets the program take in the events it has been sent, then serves events
// until the window manager has handled everything that reached the X server
// before the call: a hide and a show in quick succession, a request of ours.
// Until then what the server holds can be from before them (the old frame,
// the hints the program has just written) and change under a check. The
// window manager answers a frame-extents request in turn with the events
// before it; false when it does not answer within the timeout.
bool windowManagerCaughtUp(int timeoutMs = 5000);

} // namespace x11
