// One running copy of the program per user session.
//
// A lock file in the user's runtime folder decides which launch runs: the
// running copy holds it for its whole run, listens on a local socket beside
// it, and owns the application's well-known name on the session bus,
// serving org.freedesktop.Application at the object path that follows from
// the name. A later launch that finds the lock held hands its request over
// on the bus where the name is owned there, else on the socket, so it finds
// the running copy also when the two have different buses or none. Without
// a usable runtime folder the bus name alone decides. Requests reach the
// running copy through `received`.
#pragma once

#include "platform/instance_lock.h"
#include "platform/launch_request.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Primary,     // this process is the running copy
        Forwarded,   // a running copy took the request
        NoneRunning, // only from forward(): nothing to hand the request to
        Failed,      // a running copy exists but did not take the request
    };

    // appId: the well-known bus name, also the name of the lock and socket
    // in runtimeDirectory. A bus that is not connected means: no bus.
    SingleInstance(const QString &appId, const QDBusConnection &bus, const QString &runtimeDirectory,
                   QObject *parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder ($XDG_RUNTIME_DIR), private to the user.
    static QString userRuntimeDirectory();
    static QString objectPath(const QString &appId);

    // Becomes the running copy, or hands `request` to the one that runs.
    Outcome claimOrForward(const LaunchRequest &request);
    // Hands `request` to a running copy; never becomes one.
    Outcome forward(const LaunchRequest &request);
    // Why the last call failed; after Primary, what cannot reach this copy
    // (launchers on the bus, later launches without it), empty when all can.
    QString errorString() const { return m_error; }
    // Whether this copy owns the name, where launchers on the bus call it.
    bool onSessionBus() const { return m_ownsBusName; }

    // Gives up the name, the socket and the lock, so that the next launch
    // runs; for a copy whose termination steps are done.
    void release();

    // Requests are held until the program is ready for them; from this
    // call on, the held ones and every later one come out of `received`.
    // A quit is never held: it ends whatever the launch waits on.
    void acceptRequests();
    // Once the windows exist and before the launch's alerts: from this call
    // on a request for the windows comes out of `received` at once, so a
    // later launch brings forward a copy whose first alert is still open;
    // one that opens files is held, and its windows are asked for now.
    void acceptWindowRequests();
    // A request of this process's own launch, delivered in turn.
    void post(const LaunchRequest &request);

signals:
    void received(const LaunchRequest &request);

private:
    friend class ApplicationAdaptor;
    enum class Claim { Won, Taken, Unavailable };

    Outcome becomePrimary(const LaunchRequest &request);
    Outcome claimOnBusAlone(const LaunchRequest &request);
    Claim claimBusName();
    Claim claimLockFile();
    bool listenOnSocket();
    Outcome forwardToLockHolder(const LaunchRequest &request);
    Outcome forwardOverBus(const LaunchRequest &request);
    Outcome forwardOverSocket(const LaunchRequest &request);
    void serveConnection(QLocalSocket *socket);
    void deliver(const LaunchRequest &request);
    void addError(const QString &error);

    QString m_appId;
    QDBusConnection m_bus;
    QString m_socketPath;
    InstanceLock m_lock;
    QLocalServer *m_server = nullptr;
    bool m_ownsBusName = false;
    bool m_accepting = false;
    bool m_acceptingWindowRequests = false;
    QList<LaunchRequest> m_held;
    QString m_error;
};
