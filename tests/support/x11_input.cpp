/*
 * Injects pointer and keyboard events through the XTEST extension, over an X connection of its own
 * that is opened at first use and shared by all calls. Moves, buttons and keys all end in one
 * request function; a key is first looked up in the server's keyboard map. Being a separate client
 * also lets pointerGrabbed notice grabs held by the rest of this process.
 */
#include "support/x11_input.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace x11 {

namespace {

struct Connection {
    Connection()
        : c(xcb_connect(nullptr, nullptr))
        , root(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root)
    { }
    ~Connection() { xcb_disconnect(c); }
    // Must stay declared before root, which is initialised from this connection's setup data.
    xcb_connection_t *c;
    xcb_window_t root;
};

Connection &input()
{
    static Connection connection;
    return connection;
}

void fake(uint8_t type, uint8_t detail, std::chrono::milliseconds after, QPoint at = {})
{
    Connection &x = input();
    xcb_test_fake_input(x.c, type, detail, uint32_t(after.count()), type == XCB_MOTION_NOTIFY ? x.root : XCB_NONE,
                        int16_t(at.x()), int16_t(at.y()), XCB_NONE);
    // xcb only buffers requests; without the flush the event could stay unsent while the test
    // waits for its effect.
    xcb_flush(x.c);
}

template<typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template<typename Reply>
Owned<Reply> owned(Reply *reply)
{
    return Owned<Reply>(reply, &std::free);
}

uint8_t keycodeOf(uint32_t keysym)
{
    xcb_connection_t *c = input().c;
    const xcb_setup_t *setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - first + 1);
    auto map = owned(xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
    if (!map)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(map.get());
    for (int i = 0; i < length; ++i) {
        // The map is a flat table with one row of keysyms_per_keycode entries for each keycode.
        // With first 8 and 7 entries a row, index 212 falls in row 30, which gives keycode 38.
        if (syms[i] == keysym)
            return uint8_t(first + i / map->keysyms_per_keycode);
    }
    return 0;
}

} // namespace

void movePointer(QPoint global, std::chrono::milliseconds after)
{
    fake(XCB_MOTION_NOTIFY, 0, after, global);
}

void pressButton(std::chrono::milliseconds after, uint8_t button)
{
    fake(XCB_BUTTON_PRESS, button, after);
}

void releaseButton(std::chrono::milliseconds after, uint8_t button)
{
    fake(XCB_BUTTON_RELEASE, button, after);
}

void tapKey(uint32_t keysym)
{
    const uint8_t key = keycodeOf(keysym);
    fake(XCB_KEY_PRESS, key, {});
    fake(XCB_KEY_RELEASE, key, {});
}

bool pointerGrabbed()
{
    Connection &x = input();
    auto grab =
        owned(xcb_grab_pointer_reply(x.c,
                                     xcb_grab_pointer(x.c, 0, x.root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                      XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                     nullptr));
    // Success means no other client held the pointer, but now this probe does. It must let go and
    // flush at once, or it would keep pointer events from the windows under test.
    if (grab && grab->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(x.c, XCB_CURRENT_TIME);
        xcb_flush(x.c);
        return false;
    }
    // A refusal for another reason, or no reply, counts as not grabbed.
    return grab && grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

} // namespace x11
