/*
 * Ends a launcher's feedback by broadcasting a text over X11. completeLaunch takes the id from the
 * platform data, has removeMessage quote it, and sends the result to the root window as a run of
 * client messages, all naming one short-lived window as their sender.
 */
#include "platform/startup_notification.h"

#include "platform/window_activation.h"
#include "platform/x11_requests.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

namespace StartupNotification {

QByteArray launchId()
{
    return qgetenv("DESKTOP_STARTUP_ID");
}

QByteArray removeMessage(const QByteArray &id)
{
    QByteArray value = id;
    if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
        // Backslashes are doubled first; done after the quotes, this would double the backslashes
        // that escape them as well. The id a "b goes out as "a \"b".
        value.replace('\\', "\\\\");
        value.replace('"', "\\\"");
        value = '"' + value + '"';
    }
    return "remove: ID=" + value;
}

void completeLaunch(const QVariantMap &platformData)
{
    const QByteArray id = platformData.value(QLatin1String(kPlatformDataKey)).toByteArray();
    xcb_connection_t *connection = X11::connection();
    // An id that is only a time started no feedback.
    if (!WindowActivation::isLauncherId(id) || !connection)
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The protocol's messages come from a window of the sender's own.
    const xcb_window_t sender = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t begin = X11::atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = X11::atom(connection, "_NET_STARTUP_INFO");

    // The text, with its terminating zero, in pieces of 20 bytes.
    const QByteArray text = removeMessage(id) + '\0';
    for (qsizetype offset = 0; offset < text.size(); offset += 20) {
        // Zeroed for each piece, so the bytes after a short last one are zero: a text of 45 bytes
        // goes out as 20, 20 and 5.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = offset == 0 ? begin : more;
        memcpy(event.data.data8, text.constData() + offset, size_t(std::min<qsizetype>(20, text.size() - offset)));
        // Reaches the clients that selected property changes on the root window.
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
    }
    // The server takes requests in order, so the window outlives the messages that name it.
    xcb_destroy_window(connection, sender);
    xcb_flush(connection);
}

} // namespace StartupNotification
