// What a launch of the program asks of the copy that runs: come forward,
// open files, or run a named action (the desktop file's actions).
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

struct LaunchRequest {
    enum class Kind { Activate, Open, Action };

    Kind kind = Kind::Activate;
    QStringList uris;         // Open: what to open, as URIs
    QString action;           // Action: the action's name
    QVariantMap platformData; // what the launcher passed along (startup id and the like)

    static LaunchRequest activate() { return {}; }
    static LaunchRequest open(const QStringList &uris) { return {Kind::Open, uris, {}, {}}; }
    static LaunchRequest named(const QString &action) { return {Kind::Action, {}, action, {}}; }

    bool isQuit() const;
};
Q_DECLARE_METATYPE(LaunchRequest)

// The actions a launcher can run without a window or tray: the ids of the
// desktop file's [Desktop Action] groups.
namespace LaunchAction {
inline const QString ShowAllWindows = QStringLiteral("show-all-windows");
inline const QString Quit = QStringLiteral("quit");
} // namespace LaunchAction

inline bool LaunchRequest::isQuit() const
{
    return kind == Kind::Action && action == LaunchAction::Quit;
}
