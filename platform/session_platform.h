// Which windowing platform the program asks Qt for.
//
// The program places its windows where the settings say and keeps the
// teleprompter strip above every other window; a Wayland client can do
// neither. So in a Wayland session where the user chose no platform (no
// QT_QPA_PLATFORM, no -platform argument), it runs through XWayland when an
// X display is there.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <vector>

// "xcb" to run through XWayland; empty to leave the choice to Qt.
QString platformForSession(const QProcessEnvironment &environment, const QStringList &arguments);

// The command line handed to the application object, with "-platform
// NAME" added when a platform was chosen; it owns the strings.
class ApplicationArguments
{
public:
    ApplicationArguments(int argc, char **argv, const QString &platform);

    int &argc() { return m_argc; }
    char **argv() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_strings;
    std::vector<char *> m_pointers;
    int m_argc = 0;
};
