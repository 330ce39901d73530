/*
 * Drives the portal through a chain of asynchronous steps: version query, session, list and, if
 * needed, binding. Each step after the query goes through request(), which keeps the step's
 * continuation in m_answer until requestAnswered() runs it, and that continuation starts the next
 * step. Only one request is pending at a time, so one timer, one request path and one answer are
 * enough. An error, refusal or timeout on the way ends in fail(), which closes what is open and is
 * final.
 */
#include "platform/global_shortcuts.h"

#include "platform/desktop_portal.h"
#include "platform/portal_shortcut.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>

namespace {

using DesktopPortal::requestInterface;
using DesktopPortal::service;
using DesktopPortal::sessionInterface;
const QString &kPath = DesktopPortal::path;
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// Slots are looked up by these strings at run time, so a changed slot name or parameter list must
// be repeated here; the compiler does not notice a mismatch.
const char *const kResponseSlot = SLOT(requestAnswered(uint, QVariantMap, QDBusMessage));
const char *const kActivatedSlot = SLOT(shortcutActivated(QDBusObjectPath, QString, qulonglong, QVariantMap));
const char *const kChangedSlot = SLOT(shortcutsChanged(QDBusMessage));
constexpr int kDefaultTimeoutMs = 10000;

// A valid object path element that no other call of this process uses.
QString newToken()
{
    static quint32 calls = 0;
    return QStringLiteral("vellicue_%1_%2").arg(++calls).arg(QRandomGenerator::global()->generate());
}

const QString kNoShortcuts = QStringLiteral("the desktop portal offers no global shortcuts");

// The three texts go into one arg() call, so a "%1" inside the portal's own message is not taken
// for a placeholder.
QString reasonForError(const QString &step, const QDBusError &error)
{
    if (error.type() == QDBusError::ServiceUnknown)
        return QStringLiteral("no desktop portal on the session bus");
    return QStringLiteral("the desktop portal failed at %1: %2 (%3)").arg(step, error.message(), error.name());
}

// Whether asking for the interface's version failed because there is no such interface.
bool lacksInterface(const QDBusError &error)
{
    // Each of these counts as a missing interface, so the caller reports kNoShortcuts instead of a
    // portal failure.
    static const QList<QDBusError::ErrorType> kMissing{QDBusError::UnknownInterface, QDBusError::UnknownMethod,
                                                       QDBusError::UnknownProperty, QDBusError::InvalidArgs};
    return kMissing.contains(error.type());
}

QString reasonForResponse(const QString &step, uint response)
{
    if (response == 1)
        return QStringLiteral("the user cancelled the global shortcuts (%1)").arg(step);
    return QStringLiteral("the desktop portal refused %1 (response %2)").arg(step).arg(response);
}

// Accepts a path sent either as an object path or as a plain string. A value with no string form
// gives an empty path, which createSession() treats as no session.
QString pathFrom(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

GlobalShortcuts::GlobalShortcuts(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    registerPortalShortcutTypes();
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kDefaultTimeoutMs);
    // The timer serves every step, so the reason is put together when it fires, from the step
    // pending then.
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("the desktop portal did not answer %1 within %2 ms")
                 .arg(m_requestMethod)
                 .arg(m_timeout.interval()));
    });
}

GlobalShortcuts::~GlobalShortcuts()
{
    // Closed directly and not through fail(), so destruction emits no `unavailable`.
    closeRequest();
    closeSession();
}

void GlobalShortcuts::registerShortcuts(const QList<GlobalShortcut> &wanted)
{
    // Working, Active and Failed all turn a call away, so an object that has failed cannot be
    // tried again; a new one is needed.
    if (m_state != State::Idle)
        return;
    m_state = State::Working;
    m_wanted = wanted;
    for (const GlobalShortcut &shortcut : wanted)
        m_wantedIds.insert(shortcut.id);
    if (!m_bus.isConnected()) {
        // The outcome always comes after the call returns.
        QTimer::singleShot(0, this, [this] { fail(QStringLiteral("no session bus")); });
        return;
    }
    checkInterface();
}

void GlobalShortcuts::checkInterface()
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    m_requestMethod = QStringLiteral("the version query");
    // The call has the same time limit as the timer. Whichever ends first reports the failure, and
    // the other finds the state no longer Working or the timer stopped.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, m_timeout.interval()), this);
    m_timeout.start();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (m_state != State::Working)
            return;
        m_timeout.stop();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError() && !lacksInterface(reply.error())) {
            fail(reasonForError(m_requestMethod, reply.error()));
            return;
        }
        // Version 0 is treated like a missing interface.
        if (reply.isError() || reply.value().variant().toUInt() == 0) {
            fail(kNoShortcuts);
            return;
        }
        createSession();
    });
}

void GlobalShortcuts::createSession()
{
    const QVariantMap options{{QStringLiteral("session_handle_token"), newToken()}};
    request(QStringLiteral("CreateSession"), {}, options, [this](const QVariantMap &results) {
        m_session = pathFrom(results.value(QStringLiteral("session_handle")));
        if (m_session.isEmpty()) {
            fail(QStringLiteral("the desktop portal created no session"));
            return;
        }
        // Neither signal is narrowed to this session on the bus, so the slots compare the session
        // path themselves. That is why m_session must be set first.
        m_bus.connect(service, kPath, kInterface, QStringLiteral("Activated"), this, kActivatedSlot);
        m_bus.connect(service, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this, kChangedSlot);
        listShortcuts();
    });
}

void GlobalShortcuts::listShortcuts()
{
    request(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(m_session))}, {},
            [this](const QVariantMap &results) {
                // m_triggers holds wanted ids only, so equal sizes mean that all are bound. With a
                // and b wanted and a and x listed, it is 1 against 2, and binding follows. With
                // nothing wanted, 0 equals 0 and no binding is asked for.
                takeBound(qdbus_cast<PortalShortcuts>(results.value(QStringLiteral("shortcuts"))));
                // The desktop remembers bindings from earlier runs: asking again
                // would show the user the same dialog each time.
                if (m_triggers.size() == m_wantedIds.size())
                    becomeActive();
                else
                    bindShortcuts();
            });
}

void GlobalShortcuts::bindShortcuts()
{
    PortalShortcuts shortcuts;
    // Sends the whole wanted list, including those already found bound, not just the missing ones.
    for (const GlobalShortcut &wanted : std::as_const(m_wanted)) {
        PortalShortcut shortcut{wanted.id, {{QStringLiteral("description"), wanted.description}}};
        if (!wanted.preferredTrigger.isEmpty())
            shortcut.properties.insert(QStringLiteral("preferred_trigger"), wanted.preferredTrigger);
        shortcuts.append(shortcut);
    }
    const QList<QVariant> arguments{QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
                                    QString()}; // no parent window
    // The answer lists what was bound: all, some or none of them, as the
    // user or the desktop decided.
    request(QStringLiteral("BindShortcuts"), arguments, {}, [this](const QVariantMap &results) {
        // Adds to what the listing gave: a shortcut found there stays known even if this answer
        // leaves it out.
        takeBound(qdbus_cast<PortalShortcuts>(results.value(QStringLiteral("shortcuts"))));
        becomeActive();
    });
}

// Merges a list into m_triggers and removes nothing. Ids that were not wanted are skipped. If a is
// known as "Ctrl+A" and comes as "Ctrl+B", it is replaced and the result is true; the same text
// again gives false.
bool GlobalShortcuts::takeBound(const PortalShortcuts &shortcuts)
{
    bool changed = false;
    for (const PortalShortcut &shortcut : shortcuts) {
        if (!m_wantedIds.contains(shortcut.id))
            continue;
        const QString trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        // Looked up by presence, not by text, since a shortcut bound without a trigger description
        // is stored with an empty string.
        const auto known = m_triggers.constFind(shortcut.id);
        if (known != m_triggers.constEnd() && *known == trigger)
            continue;
        m_triggers.insert(shortcut.id, trigger);
        changed = true;
    }
    return changed;
}

QList<BoundShortcut> GlobalShortcuts::bound() const
{
    QList<BoundShortcut> bound;
    if (m_state != State::Active)
        return bound;
    // Goes through m_wanted because the hash has no order of its own.
    for (const GlobalShortcut &wanted : m_wanted) {
        if (const auto found = m_triggers.constFind(wanted.id); found != m_triggers.constEnd())
            bound.append({wanted.id, *found});
    }
    return bound;
}

void GlobalShortcuts::becomeActive()
{
    // Set before the signal, so that a slot connected to `ready` already gets the shortcuts from
    // bound().
    m_state = State::Active;
    emit ready();
}

// The portal answers twice: the method's reply carries only the request's path, and the later
// Response signal carries the results. The token in the options lets that path be worked out
// beforehand. The options always go last among the arguments.
void GlobalShortcuts::request(const QString &method, QList<QVariant> arguments, QVariantMap options, Answer answer)
{
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    // Listening before the call: the Response may come right after the reply.
    const QString predicted = DesktopPortal::requestPath(m_bus.baseService(), token);
    watchRequest(predicted);
    m_requestMethod = method;
    m_answer = std::move(answer);

    QDBusMessage call = QDBusMessage::createMethodCall(service, kPath, kInterface, method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeout.interval()), this);
    // Keeps running after the method's reply; only the Response or a failure stops it.
    m_timeout.start();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method, predicted](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // A Response may overtake this reply. By then the path is cleared or belongs to the next
        // step, and acting on the old reply would disturb that step.
        if (m_state != State::Working || m_requestPath != predicted)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            fail(reasonForError(method, reply.error()));
            return;
        }
        // Older portals choose the request's path themselves.
        if (reply.value().path() != predicted)
            watchRequest(reply.value().path());
    });
}

void GlobalShortcuts::watchRequest(const QString &path)
{
    // Drops the previous subscription first, while m_requestPath still holds the path needed to
    // disconnect it.
    forgetRequest();
    m_requestPath = path;
    m_bus.connect(service, path, requestInterface, QStringLiteral("Response"), this, kResponseSlot);
}

// Only stops listening; the portal is not told. closeRequest() does both.
void GlobalShortcuts::forgetRequest()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(service, m_requestPath, requestInterface, QStringLiteral("Response"), this, kResponseSlot);
    m_requestPath.clear();
}

void GlobalShortcuts::requestAnswered(uint response, const QVariantMap &results, const QDBusMessage &message)
{
    if (m_state != State::Working || message.path() != m_requestPath)
        return;
    m_timeout.stop();
    // The path and the answer are cleared before the answer runs, because it usually calls
    // request(), which fills both again. Moving the function out also keeps it alive while
    // m_answer is overwritten.
    forgetRequest();
    const Answer answer = std::exchange(m_answer, nullptr);
    if (response != 0) {
        fail(reasonForResponse(m_requestMethod, response));
        return;
    }
    answer(results);
}

void GlobalShortcuts::shortcutActivated(const QDBusObjectPath &session, const QString &id, qulonglong,
                                        const QVariantMap &)
{
    // Does not look at the state, so a press of a shortcut bound in an earlier run can be passed
    // on before `ready`.
    if (session.path() == m_session && m_wantedIds.contains(id))
        emit activated(id);
}

void GlobalShortcuts::shortcutsChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // The size is checked before at() is used. Changes that come before Active are dropped.
    if (m_state != State::Active || arguments.size() < 2 || pathFrom(arguments.at(0)) != m_session)
        return;
    // Only what it names has changed: the others keep what was known of them.
    if (takeBound(qdbus_cast<PortalShortcuts>(arguments.at(1))))
        emit boundChanged();
}

void GlobalShortcuts::fail(const QString &reason)
{
    if (m_state == State::Failed)
        return;
    // Everything is closed and the state set before the signal, so its receivers find the object
    // already inactive. The check above keeps `unavailable` to a single emission.
    m_timeout.stop();
    closeRequest();
    closeSession();
    m_state = State::Failed;
    emit unavailable(reason);
}

void GlobalShortcuts::closeRequest()
{
    // Must come before forgetRequest(), which clears the path the message is sent to. After a
    // Response the path is empty and nothing is sent.
    if (!m_requestPath.isEmpty())
        m_bus.send(QDBusMessage::createMethodCall(service, m_requestPath, requestInterface, QStringLiteral("Close")));
    forgetRequest();
}

void GlobalShortcuts::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(service, kPath, kInterface, QStringLiteral("Activated"), this, kActivatedSlot);
    m_bus.disconnect(service, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this, kChangedSlot);
    m_bus.send(QDBusMessage::createMethodCall(service, m_session, sessionInterface, QStringLiteral("Close")));
    // An empty path makes a second call do nothing, as when the destructor runs after fail().
    m_session.clear();
}
