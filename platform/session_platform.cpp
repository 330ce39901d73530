/*
 * Decides from the environment and the arguments whether to ask Qt for xcb, and builds the
 * argument list that carries the answer to the application object.
 */
#include "platform/session_platform.h"

#include <algorithm>

namespace {

bool choosesPlatform(const QString &argument)
{
    // Qt takes "-platform NAME" and "--platform NAME".
    return argument == QLatin1String("-platform") || argument == QLatin1String("--platform");
}

} // namespace

QString platformForSession(const QProcessEnvironment &environment, const QStringList &arguments)
{
    // Either sign is enough: a non-empty WAYLAND_DISPLAY, or a session type of exactly "wayland".
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
                         || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    if (!wayland)
        return {};
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return {};
    // The first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (choosesPlatform(arguments.at(i)))
            return {};
    }
    // Without an X display xcb could not connect, so the choice stays with Qt.
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return {};
    return QStringLiteral("xcb");
}

ApplicationArguments::ApplicationArguments(int argc, char **argv, const QString &platform)
{
    for (int i = 0; i < argc; ++i)
        m_strings.emplace_back(argv[i]);
    if (!platform.isEmpty()) {
        // Right after the program name, so a "--" among the arguments cannot hide it.
        const auto at = m_strings.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(m_strings.size()));
        // {prog, a} becomes {prog, -platform, xcb, a}; with argc 0 the pair goes at the start.
        m_strings.insert(at, {QByteArray("-platform"), platform.toLocal8Bit()});
    }
    // The pointers are taken after the last insertion, which may move the strings.
    for (QByteArray &string : m_strings)
        m_pointers.push_back(string.data());
    m_argc = int(m_pointers.size());
    // argv ends in a null pointer that argc does not count.
    m_pointers.push_back(nullptr);
}
