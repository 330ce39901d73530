// A stand-in for the desktop portal, for tests. Its settings interface
// answers Read and ReadOne for org.freedesktop.appearance color-scheme and
// emits SettingChanged whenever a new value arrives on standard input.
//
//   fake_portal [initial-scheme] [--read-only]
//               [--shortcuts | --refuse-shortcuts | --silent-shortcuts] [--own-request-paths]
//               [--bind-only ID,ID... | --bind-none]
// --read-only: an older portal that has no ReadOne.
// --shortcuts: also serves org.freedesktop.portal.GlobalShortcuts, binding
//   what it is asked to. Bindings outlive sessions while it runs, as the
//   desktop remembers them; all callers count as one program.
// --bind-only: with --shortcuts, BindShortcuts succeeds but binds only the
//   shortcuts named (as a user who cleared the others in the desktop's dialog).
// --bind-none: with --shortcuts, BindShortcuts succeeds and binds nothing,
//   its answer an empty list (as some desktops answer).
// --refuse-shortcuts: the same interface, but CreateSession's Response has
//   code 2 (other error).
// --silent-shortcuts: the same interface, but no request is ever answered.
// --own-request-paths: an older portal that picks request paths of its own
//   instead of following handle_token, and answers a little later.
// The GlobalShortcuts interface has the properties BindCount (calls of
// BindShortcuts so far) and OpenSessions.
//
// Lines on standard input:
//   SCHEME            a new color-scheme
//   activate ID       Activated for shortcut ID in the newest open session
//   activate-other ID Activated for shortcut ID in a session of nobody's
//   rebind ID TRIGGER binds shortcut ID to TRIGGER, and ShortcutsChanged for
//                     it in the newest open session
// Prints "ready" once it owns its name on the session bus.
#include "platform/desktop_portal.h"
#include "platform/portal_shortcut.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <unistd.h>
#include <utility>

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

    // The call in progress, also for the adaptors on this object.
    using QDBusContext::connection;
    using QDBusContext::message;
    using QDBusContext::sendErrorReply;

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

// A shortcuts session; the client ends it with Close.
class Session : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

public slots:
    void Close() { emit closed(); }

signals:
    void closed();
};

class Shortcuts : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint BindCount READ bindCount)
    Q_PROPERTY(uint OpenSessions READ openSessions)

public:
    enum class Answers { Grant, Refuse, Never };

    // bindOnly: the ids BindShortcuts binds; none: every one asked for.
    Shortcuts(Settings *host, Answers answers, bool ownRequestPaths, std::optional<QSet<QString>> bindOnly)
        : QDBusAbstractAdaptor(host)
        , m_host(host)
        , m_answers(answers)
        , m_ownRequestPaths(ownRequestPaths)
        , m_bindOnly(std::move(bindOnly))
    { }

    uint version() const { return 1; }
    uint bindCount() const { return m_bindCount; }
    uint openSessions() const { return uint(m_sessions.size()); }

    void activate(const QString &id, bool inOurSession)
    {
        const QString session = inOurSession
                                    ? m_newestSession
                                    : DesktopPortal::sessionPath(QStringLiteral(":0.0"), QStringLiteral("nobody"));
        if (!session.isEmpty())
            emit Activated(QDBusObjectPath(session), id, quint64(QDateTime::currentMSecsSinceEpoch()), {});
    }

    // The user gave the shortcut a trigger in the desktop's settings.
    void rebind(const QString &id, const QString &trigger)
    {
        QVariantMap &binding = m_bindings[id];
        binding.insert(QStringLiteral("trigger_description"), trigger);
        if (m_newestSession.isEmpty())
            return;
        QDBusMessage changed =
            QDBusMessage::createSignal(DesktopPortal::path, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                       QStringLiteral("ShortcutsChanged"));
        changed << QVariant::fromValue(QDBusObjectPath(m_newestSession))
                << QVariant::fromValue(PortalShortcuts{{id, binding}});
        QDBusConnection::sessionBus().send(changed); // no call is in progress
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        const QString session = DesktopPortal::sessionPath(
            caller(),
            options.value(QStringLiteral("session_handle_token"), QStringLiteral("s%1").arg(++m_tokens)).toString());
        if (m_answers == Answers::Refuse)
            return answer(options, 2, {});
        if (m_answers == Answers::Grant)
            openSession(session);
        return answer(options, 0, {{QStringLiteral("session_handle"), session}});
    }

    QDBusObjectPath ListShortcuts(const QDBusObjectPath &session, const QVariantMap &options)
    {
        if (!knownSession(session))
            return {};
        return answer(options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound())}});
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath &session, const QList<PortalShortcut> &shortcuts,
                                  const QString &parentWindow, const QVariantMap &options)
    {
        Q_UNUSED(parentWindow)
        if (!knownSession(session))
            return {};
        ++m_bindCount;
        for (const PortalShortcut &shortcut : shortcuts) {
            if (m_bindOnly && !m_bindOnly->contains(shortcut.id))
                continue;
            QVariantMap binding{{QStringLiteral("description"), shortcut.properties.value("description")}};
            binding.insert(QStringLiteral("trigger_description"), shortcut.properties.value("preferred_trigger"));
            m_bindings.insert(shortcut.id, binding);
        }
        return answer(options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound())}});
    }

signals:
    void Activated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp, const QVariantMap &options);

private:
    QString caller() const { return m_host->message().service(); }

    bool knownSession(const QDBusObjectPath &session)
    {
        if (m_sessions.contains(session.path()))
            return true;
        m_host->sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.InvalidArgument"),
                               QStringLiteral("no such session"));
        return false;
    }

    void openSession(const QString &path)
    {
        auto *session = new Session;
        m_sessions.insert(path, session);
        m_newestSession = path;
        m_host->connection().registerObject(path, session, QDBusConnection::ExportAllSlots);
        connect(session, &Session::closed, this, [this, path, bus = m_host->connection()]() mutable {
            bus.unregisterObject(path);
            m_sessions.take(path)->deleteLater();
            if (m_newestSession == path)
                m_newestSession.clear();
        });
    }

    PortalShortcuts bound() const
    {
        PortalShortcuts shortcuts;
        for (auto it = m_bindings.cbegin(); it != m_bindings.cend(); ++it)
            shortcuts.append({it.key(), it.value()});
        return shortcuts;
    }

    // The request's path, and its Response after the reply has gone.
    QDBusObjectPath answer(const QVariantMap &options, uint response, const QVariantMap &results)
    {
        const QString token =
            options.value(QStringLiteral("handle_token"), QStringLiteral("r%1").arg(++m_tokens)).toString();
        const QString request = m_ownRequestPaths
                                    ? DesktopPortal::path + QStringLiteral("/request/own_%1").arg(++m_tokens)
                                    : DesktopPortal::requestPath(caller(), token);
        if (m_answers != Answers::Never) {
            QDBusMessage signal =
                QDBusMessage::createSignal(request, DesktopPortal::requestInterface, QStringLiteral("Response"));
            signal << response << results;
            // An older portal's client subscribes only once the reply is in.
            const int delayMs = m_ownRequestPaths ? 250 : 0;
            QTimer::singleShot(delayMs, this, [signal, bus = m_host->connection()] { bus.send(signal); });
        }
        return QDBusObjectPath(request);
    }

    Settings *m_host; // holds the calls' context
    Answers m_answers;
    bool m_ownRequestPaths;
    std::optional<QSet<QString>> m_bindOnly;
    uint m_bindCount = 0;
    uint m_tokens = 0;
    QMap<QString, QVariantMap> m_bindings;
    QMap<QString, Session *> m_sessions;
    QString m_newestSession;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    registerPortalShortcutTypes();
    Settings settings;
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1)
        settings.scheme = arguments.at(1).toUInt();
    settings.readOneAvailable = !arguments.contains(QStringLiteral("--read-only"));
    std::optional<QSet<QString>> bindOnly;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--bind-only")); at > 0 && at + 1 < arguments.size()) {
        const QStringList ids = arguments.at(at + 1).split(u',', Qt::SkipEmptyParts);
        bindOnly = QSet<QString>(ids.cbegin(), ids.cend());
    }
    if (arguments.contains(QStringLiteral("--bind-none")))
        bindOnly = QSet<QString>();
    Shortcuts *shortcuts = nullptr;
    const std::pair<const char *, Shortcuts::Answers> kinds[] = {{"--shortcuts", Shortcuts::Answers::Grant},
                                                                 {"--refuse-shortcuts", Shortcuts::Answers::Refuse},
                                                                 {"--silent-shortcuts", Shortcuts::Answers::Never}};
    for (const auto &[option, answers] : kinds) {
        if (!shortcuts && arguments.contains(QLatin1String(option)))
            shortcuts =
                new Shortcuts(&settings, answers, arguments.contains(QStringLiteral("--own-request-paths")), bindOnly);
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(DesktopPortal::path, &settings,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                | QDBusConnection::ExportAdaptors)
        || !bus.registerService(DesktopPortal::service)) {
        std::fprintf(stderr, "fake_portal: cannot register on the session bus\n");
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[256] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        for (const QByteArray &value : QByteArray(line, int(n)).split('\n')) {
            const QList<QByteArray> words = value.simplified().split(' ');
            if (words.size() == 2 && shortcuts && words.at(0).startsWith("activate")) {
                shortcuts->activate(QString::fromUtf8(words.at(1)), words.at(0) == "activate");
                continue;
            }
            if (words.size() == 3 && shortcuts && words.at(0) == "rebind") {
                shortcuts->rebind(QString::fromUtf8(words.at(1)), QString::fromUtf8(words.at(2)));
                continue;
            }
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
