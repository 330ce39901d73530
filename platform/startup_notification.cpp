/*
 * Tells the X11 desktop that a launch is complete, by sending its id to the root window as a text
 * message cut into client messages. The text is built and quoted apart from the sending, which
 * does nothing without an id or an X11 application.
 */
#include "platform/startup_notification.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // Waits for the server's answer. The 0 has the atom created if it does not exist; a failed
    // request gives XCB_ATOM_NONE.
    auto *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

} // namespace

namespace StartupNotification {

QByteArray launchId()
{
    return qgetenv("DESKTOP_STARTUP_ID");
}

QByteArray removeMessage(const QByteArray &id)
{
    QByteArray value = id;
    if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
        // Backslashes first, or those added before the quotes would be doubled as well: a "b
        // becomes "a \"b", outer quotes included.
        value.replace('\\', "\\\\");
        value.replace('"', "\\\"");
        value = '"' + value + '"';
    }
    return "remove: ID=" + value;
}

void completeLaunch(const QVariantMap &platformData)
{
    const QByteArray id = platformData.value(QLatin1String(kPlatformDataKey)).toByteArray();
    // Null without an application object or on a platform other than X11.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (id.isEmpty() || !x11)
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The protocol's messages come from a window of the sender's own.
    const xcb_window_t sender = xcb_generate_id(connection);
    // Not mapped, so nothing appears on the screen; its id marks the pieces as parts of one
    // message.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");

    // The text, with its terminating zero, in pieces of 20 bytes.
    const QByteArray text = removeMessage(id) + '\0';
    // 45 bytes go out as 20, 20 and 5; the zeroed event fills up the last piece.
    for (qsizetype offset = 0; offset < text.size(); offset += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        // The first piece has a type of its own, which shows receivers where a message starts.
        event.type = offset == 0 ? begin : more;
        memcpy(event.data.data8, text.constData() + offset, size_t(std::min<qsizetype>(20, text.size() - offset)));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_destroy_window(connection, sender);
    // xcb buffers requests, so without this the messages could wait for a later flush.
    xcb_flush(connection);
}

} // namespace StartupNotification
