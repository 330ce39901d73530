// The few X11 requests Qt has no API for, on the application's own
// connection to the X server. Off X11 there is no connection, and whoever
// asks for one does nothing.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <vector>

namespace X11 {

// The application's connection; none when the program is not on X11.
xcb_connection_t *connection();
xcb_atom_t atom(xcb_connection_t *connection, const char *name);
xcb_window_t rootOf(xcb_connection_t *connection);
// The 32-bit values of a window's property of the given type; empty when it is unset.
std::vector<uint32_t> cardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                xcb_atom_t type);
// A request about a window to the window manager: a client message to the
// root window, as EWMH has clients send them.
void askWindowManager(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                      const std::array<uint32_t, 5> &data);

} // namespace X11
