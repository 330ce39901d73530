#include "platform/single_instance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

using namespace std::chrono_literals;

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");

// How long a later launch waits for the running copy. A copy that is still
// starting up (devices, alerts) answers once its event loop runs.
constexpr std::chrono::milliseconds kAnswerTimeout = 20s;
// Between two attempts on the socket while its owner gets ready.
constexpr std::chrono::milliseconds kRetryPause = 50ms;
// A request is a few paths; anything longer is not one of ours.
constexpr quint32 kMaxRequestBytes = 1 << 20;
// The one byte the running copy writes back once a request has been decoded.
constexpr char kAcknowledged = '\1';
// A running copy may end between being found and being asked: try again.
constexpr int kAttempts = 3;

// Serves events until one of the sender's signals fires or the time is up.
template<typename Sender, typename... Signals>
void serveEventsUntil(const Sender *sender, std::chrono::milliseconds timeout, Signals... signals_)
{
    // A signal that fired before the connections below is missed, so callers test the state first.
    // The loop is also the timer's context: when it goes, a timer still pending goes with it.
    QEventLoop loop;
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    (QObject::connect(sender, signals_, &loop, &QEventLoop::quit), ...);
    loop.exec();
}

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    // Clamped at 0, since a timer must not get a negative interval.
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}

void pause(std::chrono::milliseconds duration)
{
    // An event loop rather than a sleep, so that events are still handled during the pause.
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// A frame is a 4-byte big-endian length followed by the payload: 30 bytes of payload make a frame
// of 34 bytes that starts 00 00 00 1E.
QByteArray encode(const LaunchRequest &request)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // Fixed on both sides, so that copies built with different Qt versions read the same format.
    // decode() must name the same version and read the fields in the same order.
    out.setVersion(QDataStream::Qt_6_4);
    out << quint8(request.kind) << request.uris << request.action << request.platformData;
    QByteArray frame(sizeof(quint32), Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), frame.data());
    return frame + payload;
}

std::optional<LaunchRequest> decode(const QByteArray &payload)
{
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_4);
    quint8 kind = 0;
    LaunchRequest request;
    in >> kind >> request.uris >> request.action >> request.platformData;
    // A short payload, bytes left over or a kind past Action rejects the whole request; the kind
    // is checked before it is cast to the enum.
    if (in.status() != QDataStream::Ok || !in.atEnd() || kind > quint8(LaunchRequest::Kind::Action))
        return std::nullopt;
    request.kind = LaunchRequest::Kind(kind);
    return request;
}

} // namespace

// org.freedesktop.Application on the running copy's object.
class ApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // A child of the instance, which is how registering the instance on the bus finds and exports
    // this interface.
    explicit ApplicationAdaptor(SingleInstance *instance)
        : QDBusAbstractAdaptor(instance)
        , m_instance(instance)
    { }

public slots:
    void Activate(const QVariantMap &platformData)
    {
        LaunchRequest request = LaunchRequest::activate();
        request.platformData = platformData;
        m_instance->deliver(request);
    }

    void Open(const QStringList &uris, const QVariantMap &platformData)
    {
        LaunchRequest request = LaunchRequest::open(uris);
        request.platformData = platformData;
        m_instance->deliver(request);
    }

    // The action's parameters are accepted because the interface has them, then dropped; the name
    // and the platform data go on.
    void ActivateAction(const QString &name, const QVariantList &, const QVariantMap &platformData)
    {
        LaunchRequest request = LaunchRequest::named(name);
        request.platformData = platformData;
        m_instance->deliver(request);
    }

private:
    SingleInstance *m_instance;
};

SingleInstance::SingleInstance(const QString &appId, const QDBusConnection &bus, const QString &runtimeDirectory,
                               QObject *parent)
    : QObject(parent)
    , m_appId(appId)
    , m_bus(bus)
    , m_socketPath(QDir(runtimeDirectory).filePath(appId + QStringLiteral(".socket")))
    , m_lock(QDir(runtimeDirectory).filePath(appId + QStringLiteral(".lock")))
{
    qRegisterMetaType<LaunchRequest>();
    // Made once and kept: QtDBus remembers an object's adaptors by address
    // from the first registration on, so one deleted after a lost claim
    // would be used again by the next registration.
    new ApplicationAdaptor(this);
}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::release()
{
    if (m_ownsBusName) {
        m_bus.unregisterService(m_appId);
        m_bus.unregisterObject(objectPath(m_appId));
        m_ownsBusName = false;
    }
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // The lock goes last: until then the socket belongs to this process.
    m_lock.release();
}

QString SingleInstance::userRuntimeDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// Object paths allow letters, digits and underscores between slashes, so "org.example.My-App"
// becomes "/org/example/My_App".
QString SingleInstance::objectPath(const QString &appId)
{
    QString path = QLatin1Char('/') + appId;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

SingleInstance::Outcome SingleInstance::claimOrForward(const LaunchRequest &request)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        m_error.clear(); // what went wrong with a copy that ended since is past
        Outcome outcome = Outcome::NoneRunning;
        switch (claimLockFile()) {
        case Claim::Won:
            return becomePrimary(request);
        case Claim::Taken:
            outcome = forwardToLockHolder(request);
            break;
        case Claim::Unavailable:
            outcome = claimOnBusAlone(request);
            break;
        }
        if (outcome != Outcome::NoneRunning)
            return outcome;
        // The running copy ended in between: this launch may be the next.
    }
    m_error = QStringLiteral("the running copy kept going away");
    return Outcome::Failed;
}

SingleInstance::Outcome SingleInstance::forward(const LaunchRequest &request)
{
    m_error.clear();
    Outcome outcome = Outcome::NoneRunning;
    switch (claimLockFile()) {
    case Claim::Won:
        // No copy holds the lock; one that runs with another runtime folder
        // may still own the name.
        m_lock.release();
        outcome = m_bus.isConnected() ? forwardOverBus(request) : Outcome::NoneRunning;
        break;
    case Claim::Taken:
        outcome = forwardToLockHolder(request);
        break;
    case Claim::Unavailable:
        outcome = m_bus.isConnected() ? forwardOverBus(request) : Outcome::Failed;
        break;
    }
    // Where the holder ended while this launch waited, the lock came to it.
    m_lock.release();
    return outcome;
}

void SingleInstance::acceptRequests()
{
    // Set before the held requests go out, so a request that arrives from within a slot is emitted
    // at once and not added to a list nobody empties.
    m_accepting = true;
    // Moved out first: the loop runs over a list that slots cannot change, and a second call has
    // nothing to repeat.
    const QList<LaunchRequest> held = std::exchange(m_held, {});
    for (const LaunchRequest &request : held)
        emit received(request);
}

void SingleInstance::acceptWindowRequests()
{
    m_acceptingWindowRequests = true;
}

void SingleInstance::post(const LaunchRequest &request)
{
    deliver(request);
}

void SingleInstance::deliver(const LaunchRequest &request)
{
    if (m_accepting || request.isQuit()) {
        emit received(request);
        return;
    }
    if (m_acceptingWindowRequests && request.asksOnlyForWindows()) {
        emit received(request);
        return;
    }
    m_held.append(request);
    if (m_acceptingWindowRequests)
        emit received(request.windowsPart());
}

// Holding the lock: the socket first, then the name, so that a launch that
// finds the lock held reaches this copy one way or the other.
SingleInstance::Outcome SingleInstance::becomePrimary(const LaunchRequest &request)
{
    listenOnSocket();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Unavailable: the copy runs, and the error says what launchers cannot reach.
        if (claimBusName() != Claim::Taken)
            return Outcome::Primary;
        // Owned by a copy that does not hold this lock (it runs with another
        // runtime folder): on one bus, that copy is the one.
        const Outcome outcome = forwardOverBus(request);
        if (outcome != Outcome::NoneRunning) {
            release();
            return outcome;
        }
    }
    addError(QStringLiteral("over the session bus: %1 kept changing hands").arg(m_appId));
    return Outcome::Primary;
}

// No lock can be had: the name alone keeps the copy single.
SingleInstance::Outcome SingleInstance::claimOnBusAlone(const LaunchRequest &request)
{
    switch (claimBusName()) {
    case Claim::Won:
    case Claim::Unavailable: // nothing can tell whether another copy runs; running beats refusing to start
        return Outcome::Primary;
    case Claim::Taken:
        return forwardOverBus(request);
    }
    return Outcome::Primary;
}

SingleInstance::Claim SingleInstance::claimBusName()
{
    if (!m_bus.isConnected()) {
        // A bus that was named but could not be reached, as opposed to none.
        if (m_bus.lastError().isValid())
            addError(QStringLiteral("over the session bus: ") + m_bus.lastError().message());
        return Claim::Unavailable;
    }
    // The object is there before the name, so a launch that finds the name
    // can always call it.
    const QString path = objectPath(m_appId);
    if (!m_bus.registerObject(path, this)) {
        addError(QStringLiteral("over the session bus: object path %1 is taken").arg(path));
        return Claim::Unavailable;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        m_appId, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsBusName = true;
        return Claim::Won;
    }
    m_bus.unregisterObject(path);
    if (!reply.isValid()) {
        addError(QStringLiteral("over the session bus: cannot own %1: %2").arg(m_appId, reply.error().message()));
        return Claim::Unavailable;
    }
    return Claim::Taken;
}

SingleInstance::Outcome SingleInstance::forwardOverBus(const LaunchRequest &request)
{
    QString method;
    QVariantList arguments;
    switch (request.kind) {
    case LaunchRequest::Kind::Activate:
        method = QStringLiteral("Activate");
        arguments = {request.platformData};
        break;
    case LaunchRequest::Kind::Open:
        method = QStringLiteral("Open");
        arguments = {request.uris, request.platformData};
        break;
    case LaunchRequest::Kind::Action:
        method = QStringLiteral("ActivateAction");
        arguments = {request.action, QVariant::fromValue(QVariantList()), request.platformData};
        break;
    }
    // The owner by its unique name: the copy that was asked, whoever owns
    // the name once it has answered or gone.
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(m_appId);
    if (!owner.isValid())
        return Outcome::NoneRunning;
    QDBusMessage call = QDBusMessage::createMethodCall(owner.value(), objectPath(m_appId), kInterface, method);
    call.setArguments(arguments);
    // Only a copy that runs is asked; the bus must not start one for this.
    call.setAutoStartService(false);
    const QDBusPendingCall pending = m_bus.asyncCall(call, int(kAnswerTimeout.count()));
    QDBusPendingCallWatcher watcher(pending);
    if (!watcher.isFinished())
        serveEventsUntil(&watcher, kAnswerTimeout + 1s, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Outcome::Forwarded;
    // Gone without an answer (it was quitting, or was killed): another copy
    // may run by now, or none. Only the bus's word that the name has another
    // owner or none says so; a question the bus did not answer says nothing,
    // and taking it for an end would make this launch wait all over again.
    const QDBusReply<QString> ownerNow = m_bus.interface()->serviceOwner(m_appId);
    const bool ownerChanged =
        ownerNow.isValid() ? ownerNow.value() != owner.value()
                           : ownerNow.error().name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    if (ownerChanged)
        return Outcome::NoneRunning;
    // The bus's words for a call that timed out say nothing of which copy.
    m_error = QDBusError(reply).type() == QDBusError::NoReply
                  ? QStringLiteral("the running copy did not answer on the session bus within %1 s")
                        .arg(std::chrono::duration_cast<std::chrono::seconds>(kAnswerTimeout).count())
                  : QStringLiteral("the running copy did not answer: %1").arg(reply.errorMessage());
    return Outcome::Failed;
}

SingleInstance::Claim SingleInstance::claimLockFile()
{
    switch (m_lock.take()) {
    case InstanceLock::State::Held:
        return Claim::Won;
    case InstanceLock::State::Taken:
        return Claim::Taken;
    case InstanceLock::State::Unavailable:
        break;
    }
    addError(QStringLiteral("without the session bus: ") + m_lock.errorString());
    return Claim::Unavailable;
}

bool SingleInstance::listenOnSocket()
{
    // The lock is ours, so a socket file left there belongs to a copy that ended.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serveConnection(socket);
    });
    if (m_server->listen(m_socketPath))
        return true;
    addError(
        QStringLiteral("without the session bus: cannot listen on %1: %2").arg(m_socketPath, m_server->errorString()));
    return false;
}

void SingleInstance::serveConnection(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Shared with the handler below, so the bytes survive from one readyRead to the next and go
    // when the connection does.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (buffer->size() < qsizetype(sizeof(quint32)))
            return;
        // With 30 bytes announced and 10 received, 10 < 34 and the handler waits; once the other
        // 24 are in, the 30 bytes after the prefix are decoded.
        const quint32 length = qFromBigEndian<quint32>(buffer->constData());
        // Checked as soon as the prefix is in, so an oversized request is not collected first.
        if (length > kMaxRequestBytes) {
            socket->abort();
            return;
        }
        if (buffer->size() < qsizetype(sizeof(quint32) + length))
            return;
        const std::optional<LaunchRequest> request = decode(buffer->mid(sizeof(quint32), length));
        buffer->clear();
        if (!request) {
            socket->abort();
            return;
        }
        // Answered before delivery, so the sender does not wait for what the slots do. A request
        // that is then held until acceptRequests() is acknowledged just the same.
        socket->write(&kAcknowledged, 1);
        socket->flush();
        deliver(*request);
    });
}

// The holder of the lock answers on the bus once it owns the name there;
// until then, or where it has another bus or none, on its socket.
SingleInstance::Outcome SingleInstance::forwardToLockHolder(const LaunchRequest &request)
{
    if (m_bus.isConnected()) {
        const Outcome outcome = forwardOverBus(request);
        if (outcome != Outcome::NoneRunning)
            return outcome;
    }
    return forwardOverSocket(request);
}

// NoneRunning once the lock is free: the holder ended, and the lock is now
// this launch's.
SingleInstance::Outcome SingleInstance::forwardOverSocket(const LaunchRequest &request)
{
    const QDeadlineTimer deadline(kAnswerTimeout);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.state() == QLocalSocket::ConnectingState)
            serveEventsUntil(&socket, remaining(deadline), &QLocalSocket::stateChanged);
        if (socket.state() == QLocalSocket::ConnectedState) {
            socket.write(encode(request));
            while (socket.bytesAvailable() == 0 && socket.state() == QLocalSocket::ConnectedState
                   && !deadline.hasExpired())
                serveEventsUntil(&socket, remaining(deadline), &QLocalSocket::readyRead, &QLocalSocket::stateChanged);
            if (socket.read(1) == QByteArray(1, kAcknowledged))
                return Outcome::Forwarded;
        } else if (const Claim claim = claimLockFile(); claim != Claim::Taken) {
            // The holder is gone: the socket it left leads nowhere.
            return claim == Claim::Won ? Outcome::NoneRunning : Outcome::Failed;
        }
        // The holder is there but not listening yet, or dropped the request.
        pause(kRetryPause);
    }
    addError(QStringLiteral("the running copy did not answer on %1").arg(m_socketPath));
    return Outcome::Failed;
}

void SingleInstance::addError(const QString &error)
{
    m_error = m_error.isEmpty() ? error : m_error + QStringLiteral("; ") + error;
}

#include "single_instance.moc"
