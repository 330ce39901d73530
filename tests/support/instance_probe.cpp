// A launch of a program that keeps to one running copy, for tests: it
// claims the copy or hands its request over, through the program's own seam.
//
//   instance_probe [--no-bus] RUNTIME_DIR [activate | open URI... | action NAME]
//
// The session bus is $DBUS_SESSION_BUS_ADDRESS; --no-bus: none, so the
// lock file and socket in RUNTIME_DIR decide. Prints one line with the
// outcome ("primary", "forwarded", "failed: ..."). The running copy then
// prints each request it receives ("activate", "open URI...", "action
// NAME") and ends when its standard input closes.
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

LaunchRequest requestFrom(QStringList words)
{
    const QString verb = words.isEmpty() ? QStringLiteral("activate") : words.takeFirst();
    if (verb == QLatin1String("open"))
        return LaunchRequest::open(words);
    if (verb == QLatin1String("action") && !words.isEmpty())
        return LaunchRequest::named(words.constFirst());
    return LaunchRequest::activate();
}

QString describe(const LaunchRequest &request)
{
    switch (request.kind) {
    case LaunchRequest::Kind::Activate:
        return QStringLiteral("activate");
    case LaunchRequest::Kind::Open:
        return QStringLiteral("open ") + request.uris.join(QLatin1Char(' '));
    case LaunchRequest::Kind::Action:
        return QStringLiteral("action ") + request.action;
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool noBus = arguments.removeAll(QStringLiteral("--no-bus")) > 0;
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: instance_probe [--no-bus] RUNTIME_DIR [activate | open URI... | action NAME]\n");
        return 2;
    }
    const QString runtimeDirectory = arguments.takeFirst();
    const QDBusConnection bus = noBus ? QDBusConnection(QStringLiteral("no-bus")) : QDBusConnection::sessionBus();

    SingleInstance instance(QStringLiteral("org.vellicue.ProbeTest"), bus, runtimeDirectory);
    switch (instance.claimOrForward(requestFrom(arguments))) {
    case SingleInstance::Outcome::Forwarded:
        say(QStringLiteral("forwarded"));
        return 0;
    case SingleInstance::Outcome::NoneRunning:
        say(QStringLiteral("none-running"));
        return 0;
    case SingleInstance::Outcome::Failed:
        say(QStringLiteral("failed: ") + instance.errorString());
        return 1;
    case SingleInstance::Outcome::Primary:
        break;
    }

    QObject::connect(&instance, &SingleInstance::received, &app,
                     [](const LaunchRequest &request) { say(describe(request)); });
    instance.acceptRequests();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    say(QStringLiteral("primary"));
    return app.exec();
}
