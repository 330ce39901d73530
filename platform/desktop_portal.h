// Where the XDG desktop portal sits on the session bus, and the paths of the
// Request and Session objects it makes for a caller.
#pragma once

#include <QChar>
#include <QString>

namespace DesktopPortal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// A caller's unique bus name as a path element: ":1.42" is "1_42".
inline QString senderElement(const QString &uniqueName)
{
    return uniqueName.mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

// The request for a call whose options carry handle_token `token`.
inline QString requestPath(const QString &uniqueName, const QString &token)
{
    return path + QStringLiteral("/request/") + senderElement(uniqueName) + QLatin1Char('/') + token;
}

// The session made with session_handle_token `token`.
inline QString sessionPath(const QString &uniqueName, const QString &token)
{
    return path + QStringLiteral("/session/") + senderElement(uniqueName) + QLatin1Char('/') + token;
}

} // namespace DesktopPortal
