/*
 * Reads window state from the X server and sends requests to the window manager, all over the xcb
 * connection that Qt itself uses. A query is a round trip: the request goes out, its reply is
 * awaited, copied from and freed. The QWidget overloads only turn the widget into its X window id
 * and pass it on. windowManagerCaughtUp joins both sides: it sends a request, then polls for the
 * property that answers it.
 */
#include "support/x11_probe.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstring>

namespace x11 {

// Borrowed from Qt, which goes on using it, so callers must not close it. Needs a running
// QGuiApplication on the xcb platform; on another one the native interface is null.
xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char *name)
{
    // The 0 is only_if_exists: an unknown name is interned, not refused, so XCB_ATOM_NONE means
    // that the request itself failed.
    auto *reply = xcb_intern_atom_reply(connection(),
                                        xcb_intern_atom(connection(), 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

xcb_window_t rootWindow()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

std::vector<uint32_t> property(xcb_window_t window, const char *name, xcb_atom_t type)
{
    // Reads from offset 0 and at most 64 units of 32 bits, 256 bytes in all.
    auto *reply = xcb_get_property_reply(connection(),
                                         xcb_get_property(connection(), 0, window, atom(name), type, 0, 64), nullptr);
    std::vector<uint32_t> values;
    // A missing property has format 0, and one of another type comes back without values, so both
    // give an empty list.
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + reply->value_len);
    }
    free(reply);
    return values;
}

std::vector<uint32_t> property(QWidget *window, const char *name, xcb_atom_t type)
{
    return property(xcb_window_t(window->winId()), name, type);
}

bool hasNetWmState(QWidget *window, const char *state)
{
    const auto states = property(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
    return std::find(states.begin(), states.end(), atom(state)) != states.end();
}

void askWindowManager(xcb_window_t window, const char *messageType, std::array<uint32_t, 5> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(messageType);
    std::copy(data.begin(), data.end(), event.data.data32);
    // Sent to the root window, with the two masks under which a window manager listens there;
    // event.window names the window it is about.
    xcb_send_event(connection(), 0, rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection());
}

void askWindowManager(QWidget *window, const char *messageType, std::array<uint32_t, 5> data)
{
    askWindowManager(xcb_window_t(window->winId()), messageType, data);
}

xcb_window_t outerWindowOf(QWidget *window)
{
    return outerWindowOf(xcb_window_t(window->winId()));
}

// Climbs until the parent is the root. With client 30 in frame 20 under root 1 it steps from 30 to
// 20 and returns 20; a window without a frame returns itself. When a query fails, the last window
// reached is returned.
xcb_window_t outerWindowOf(xcb_window_t window)
{
    xcb_window_t current = window;
    for (;;) {
        auto *tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), current), nullptr);
        if (!tree)
            return current;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root)
            return current;
        current = parent;
    }
}

QRect serverFrame(QWidget *window)
{
    return serverFrame(xcb_window_t(window->winId()));
}

QRect serverFrame(xcb_window_t window)
{
    xcb_flush(connection());
    const xcb_window_t outer = outerWindowOf(window);
    auto *geometry = xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), outer), nullptr);
    if (!geometry)
        return {};
    auto *origin = xcb_translate_coordinates_reply(
        connection(), xcb_translate_coordinates(connection(), outer, rootWindow(), 0, 0), nullptr);
    QRect result;
    // The translated point lies inside the border, but the frame includes it: dst_x 100, border 2
    // and width 300 give a rectangle that starts at 98 and is 304 wide.
    if (origin)
        result = QRect(origin->dst_x - geometry->border_width, origin->dst_y - geometry->border_width,
                       geometry->width + 2 * geometry->border_width, geometry->height + 2 * geometry->border_width);
    free(origin);
    free(geometry);
    return result;
}

std::vector<xcb_window_t> stacking()
{
    auto *tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), rootWindow()), nullptr);
    std::vector<xcb_window_t> order(xcb_query_tree_children(tree),
                                    xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    free(tree);
    return order;
}

bool viewable(xcb_window_t window)
{
    auto *attributes =
        xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window), nullptr);
    const bool result = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return result;
}

xcb_window_t inputFocus()
{
    auto *reply = xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
    free(reply);
    return focus;
}

bool windowManagerCaughtUp(int timeoutMs)
{
    // What the program answers to the input it has been sent goes first.
    QCoreApplication::processEvents();
    // A window of our own that is never mapped, so the answer is all the
    // window manager does with it.
    const xcb_window_t probe = xcb_generate_id(connection());
    // The X protocol demands depth 0 and border width 0 of an input-only window.
    xcb_create_window(connection(), XCB_COPY_FROM_PARENT, probe, rootWindow(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    askWindowManager(probe, "_NET_REQUEST_FRAME_EXTENTS", {});
    // Each poll asks the server anew, and qWaitFor serves Qt's events in between. The probe starts
    // without the property, so any value in it is the answer.
    const bool answered =
        QTest::qWaitFor([&] { return !property(probe, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).empty(); }, timeoutMs);
    xcb_destroy_window(connection(), probe);
    xcb_flush(connection());
    return answered;
}

} // namespace x11
