// The screens connected now, for a window placed on one of them by name.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QScreen;

struct ScreenChoice {
    QString name;
    QRect geometry;
    bool primary = false;
};

QList<ScreenChoice> connectedScreens();
// "NAME (W × H)", as a list of screens shows it.
QString screenLabel(const ScreenChoice &screen);
// The screen of that name among `screens`, else the primary one, else the
// first; -1 only for no screens at all.
qsizetype chooseScreen(const QList<ScreenChoice> &screens, const QString &name);
// The connected screen of that name, else the primary screen.
QScreen *screenNamed(const QString &name);
