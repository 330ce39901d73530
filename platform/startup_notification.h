// Launch feedback on X11 (the freedesktop startup-notification protocol):
// a launcher shows a busy cursor or a "starting" entry until the launched
// program says the launch is complete. A copy that shows its first window
// has Qt say so; a later launch that hands over to the running copy shows
// none, so the running copy completes that launch's id instead.
#pragma once

#include <QByteArray>
#include <QVariantMap>

namespace StartupNotification {

// The key under which a launch's id travels in a request's platform data.
inline constexpr char kPlatformDataKey[] = "desktop-startup-id";

// The id this process was launched with (DESKTOP_STARTUP_ID); read it
// before the application object exists, which takes it away.
QByteArray launchId();

// The message that completes a launch, quoted as the protocol asks.
QByteArray removeMessage(const QByteArray &id);

// Completes the launch whose id the platform data carries; nothing when it
// carries none, one that is only a time, or the program is not on X11.
void completeLaunch(const QVariantMap &platformData);

} // namespace StartupNotification
