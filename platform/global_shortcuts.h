// Shortcuts that work while another program has the keyboard, through the
// desktop portal's org.freedesktop.portal.GlobalShortcuts interface.
//
// registerShortcuts() opens one session with the portal, lists what the
// desktop already binds for this program (it remembers bindings from earlier
// runs) and asks it to bind the shortcuts only when some are missing. Every
// step is asynchronous; a portal that does not answer within the timeout
// counts as absent. The outcome is `ready` or, once, `unavailable`. A portal
// may answer with success and bind only some of the shortcuts, or none:
// bound() holds those its answer lists, and the desktop may bind more (or
// change their keys) later, which `boundChanged` tells. Pressing a bound
// shortcut gives `activated` with its id. The session is closed when the
// object goes.
#pragma once

#include "platform/portal_shortcut.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <functional>

class QDBusMessage;
class QDBusObjectPath;

struct GlobalShortcut {
    QString id;
    QString description;
    QString preferredTrigger; // in the XDG shortcuts form, e.g. "CTRL+ALT+space"
};

// A shortcut the desktop has bound, with how to trigger it as the desktop
// words it ("Ctrl+Alt+Space"); empty where it says nothing.
struct BoundShortcut {
    QString id;
    QString trigger;
    bool operator==(const BoundShortcut &) const = default;
};

class GlobalShortcuts : public QObject
{
    Q_OBJECT

public:
    explicit GlobalShortcuts(const QDBusConnection &bus, QObject *parent = nullptr);
    ~GlobalShortcuts() override;

    // Asynchronous; never blocks. Only the first call opens a session, later
    // ones are ignored.
    void registerShortcuts(const QList<GlobalShortcut> &wanted);
    // The portal accepted the session and answered the binding.
    bool isActive() const { return m_state == State::Active; }
    // The wanted shortcuts that the portal's answers list as bound, in the
    // order they were wanted; none before `ready`.
    QList<BoundShortcut> bound() const;
    // How long one request to the portal may go unanswered.
    void setTimeout(int milliseconds) { m_timeout.setInterval(milliseconds); }

signals:
    void activated(const QString &id);
    void unavailable(const QString &reason);
    void ready();
    // The desktop bound a shortcut since `ready`, or changed its trigger.
    void boundChanged();

private slots:
    void requestAnswered(uint response, const QVariantMap &results, const QDBusMessage &message);
    void shortcutActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                           const QVariantMap &options);
    // ShortcutsChanged (o, a(sa{sv})), read from the message itself.
    void shortcutsChanged(const QDBusMessage &message);

private:
    enum class State { Idle, Working, Active, Failed };
    using Answer = std::function<void(const QVariantMap &results)>;

    void checkInterface();
    void createSession();
    void listShortcuts();
    void bindShortcuts();
    // Takes what a portal's answer lists as bound; true when that changed anything.
    bool takeBound(const PortalShortcuts &shortcuts);
    void becomeActive();
    // Calls a portal method that answers through a Request object; a
    // successful Response's results go to `answer`, any other ends in fail().
    void request(const QString &method, QList<QVariant> arguments, QVariantMap options, Answer answer);
    void watchRequest(const QString &path);
    void forgetRequest();
    void closeRequest();
    void closeSession();
    void fail(const QString &reason);

    QDBusConnection m_bus;
    State m_state = State::Idle;
    QList<GlobalShortcut> m_wanted;
    QSet<QString> m_wantedIds;
    QHash<QString, QString> m_triggers; // of the bound ones
    QString m_session;
    QString m_requestPath;
    QString m_requestMethod; // what the portal is asked, for the reasons given
    Answer m_answer;
    QTimer m_timeout;
};
