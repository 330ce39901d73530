// Bringing the program's windows in front of another application's when
// the user asks for them from outside the program: a later launch, a
// launcher's call over the session bus, its "Show All Windows".
//
// A window manager that prevents focus stealing leaves another
// application's window in front unless the request shows when the user
// made it: on X11 the time of the user's action that asked (a launcher's
// startup id ends in "_TIME" and that time; the launch itself stamps the
// X server's time when it has none), on Wayland the activation token the
// launcher was given for it. A request made in the program itself (a menu,
// the status icon's menu, a key) was made just now.
#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <optional>

class QWindow;

namespace WindowActivation {

// The key of a launcher's activation token in a request's platform data
// (org.freedesktop.Application); the startup id has StartupNotification's.
inline constexpr char kTokenKey[] = "activation-token";

// What shows that the user asked for the windows.
struct Permit {
    QByteArray startupId; // X11: the launcher's id, or "_TIME" and the X server's time of the launch
    QByteArray token;     // Wayland: the launcher's activation token
    bool askedNow = false;
};

// Of a request from outside: what its platform data carries; one that
// carries neither a startup id nor a token was asked just now.
Permit fromPlatformData(const QVariantMap &platformData);
// Of a request made in the program itself.
inline Permit askedInTheProgram()
{
    return {{}, {}, true};
}

// The token this process was launched with (XDG_ACTIVATION_TOKEN).
QByteArray launchToken();
// The platform data a later launch hands the running copy: its startup id
// and token; without a startup id, on X11, one that holds the X server's
// time now, the time the launch was asked for.
QVariantMap launchPlatformData(const QByteArray &startupId, const QByteArray &token);

// The X server time a startup id carries ("…_TIME1234"); none when it
// carries none.
std::optional<quint32> timeOf(const QByteArray &startupId);
// Whether the id is a launcher's, whose launch feedback waits for its end,
// rather than a time alone.
bool isLauncherId(const QByteArray &startupId);

// Asks the window manager to activate the shown windows in turn, so that
// they come forward in this order, the last one in front with the focus.
// Without a permit they are raised, and the window manager decides.
void bringForward(const QList<QWindow *> &backToFront, const Permit &permit);

} // namespace WindowActivation
