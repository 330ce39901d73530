/*
 * Copies Qt's screens into plain values in Qt's own order, so that an index chosen from that list
 * by name also finds the live screen.
 */
#include "platform/screens.h"

#include <QGuiApplication>
#include <QScreen>

QList<ScreenChoice> connectedScreens()
{
    QList<ScreenChoice> screens;
    const QScreen *primary = QGuiApplication::primaryScreen();
    for (QScreen *screen : QGuiApplication::screens())
        screens.append({screen->name(), screen->geometry(), screen == primary});
    return screens;
}

QString screenLabel(const ScreenChoice &screen)
{
    return QStringLiteral("%1 (%2 × %3)").arg(screen.name).arg(screen.geometry.width()).arg(screen.geometry.height());
}

qsizetype chooseScreen(const QList<ScreenChoice> &screens, const QString &name)
{
    if (screens.isEmpty())
        return -1;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        // An empty name matches nothing, not even a screen without a name; of equal names the
        // first wins.
        if (!name.isEmpty() && screens.at(i).name == name)
            return i;
    }
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens.at(i).primary)
            return i;
    }
    return 0;
}

QScreen *screenNamed(const QString &name)
{
    const qsizetype chosen = chooseScreen(connectedScreens(), name);
    // With no screens the choice is -1, and Qt's primary screen is then null.
    return chosen >= 0 ? QGuiApplication::screens().at(chosen) : QGuiApplication::primaryScreen();
}
