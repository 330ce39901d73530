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
    // Whether all it asks is the windows in front: an activation or "Show
    // All Windows".
    bool asksOnlyForWindows() const;
    // The windows in front, as this request's launch asked for them (its
    // startup id and token).
    LaunchRequest windowsPart() const { return {Kind::Activate, {}, {}, platformData}; }
};
Q_DECLARE_METATYPE(LaunchRequest)

// The actions a launcher can run without a window or tray: the ids of the
// desktop file's [Desktop Action] groups.
namespace LaunchAction {
inline const QString ShowAllWindows = QStringLiteral("show-all-windows");
inline const QString Quit = QStringLiteral("quit");
} // namespace LaunchAction

inline bool LaunchRequest::asksOnlyForWindows() const
{
    return kind == Kind::Activate || (kind == Kind::Action && action == LaunchAction::ShowAllWindows);
}

inline bool LaunchRequest::isQuit() const
{
    return kind == Kind::Action && action == LaunchAction::Quit;
}
