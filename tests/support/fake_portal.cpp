// A stand-in for the desktop portal's settings interface, for tests: it
// answers Read and ReadOne for org.freedesktop.appearance color-scheme and
// emits SettingChanged whenever a new value arrives on standard input.
//
//   fake_portal [initial-scheme] [--read-only]
// --read-only: an older portal that has no ReadOne.
// Prints "ready" once it owns its name on the session bus.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

class Settings : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0;
    bool readOneAvailable = true;

public slots:
    QDBusVariant ReadOne(const QString &nameSpace, const QString &key)
    {
        if (!readOneAvailable) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("no ReadOne"));
            return {};
        }
        if (!known(nameSpace, key))
            return {};
        return QDBusVariant(QVariant::fromValue(scheme));
    }

    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (!known(nameSpace, key))
            return {};
        // Read wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
    }

signals:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    bool known(const QString &nameSpace, const QString &key)
    {
        if (nameSpace == kNamespace && key == kKey)
            return true;
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Settings settings;
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1)
        settings.scheme = arguments.at(1).toUInt();
    settings.readOneAvailable = !arguments.contains(QStringLiteral("--read-only"));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake_portal: cannot register on the session bus\n");
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        for (const QByteArray &value : QByteArray(line, int(n)).split('\n')) {
            if (value.trimmed().isEmpty())
                continue;
            settings.scheme = value.trimmed().toUInt();
            emit settings.SettingChanged(kNamespace, kKey, QDBusVariant(QVariant::fromValue(settings.scheme)));
        }
    });

    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_portal.moc"
