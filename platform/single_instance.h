// One running copy of the program per user session.
//
// The first launch owns the application's well-known name on the session
// bus and serves org.freedesktop.Application at the object path that
// follows from the name; a later launch finds the name taken and hands its
// request over. Without a session bus, a lock file in the user's runtime
// folder decides which launch runs, and a local socket beside it carries
// the requests. Requests reach the running copy through `received`.
#pragma once

#include "platform/launch_request.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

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
    // Why the last call failed, or why no copy could be kept single.
    QString errorString() const { return m_error; }
    // Whether requests arrive over the session bus (else: the local socket).
    bool onSessionBus() const { return m_ownsBusName; }

    // Gives up the name, the socket and the lock, so that the next launch
    // runs; for a copy whose termination steps are done.
    void release();

    // Requests are held until the program is ready for them; from this
    // call on, the held ones and every later one come out of `received`.
    // A quit is never held: it ends whatever the launch waits on.
    void acceptRequests();
    // A request of this process's own launch, delivered in turn.
    void post(const LaunchRequest &request);

signals:
    void received(const LaunchRequest &request);

private:
    friend class ApplicationAdaptor;
    enum class Claim { Won, Taken, Unavailable };

    Claim claimBusName();
    Claim claimLockFile();
    bool listenOnSocket();
    Outcome forwardOverBus(const LaunchRequest &request);
    Outcome forwardOverSocket(const LaunchRequest &request, bool mayClaim);
    void serveConnection(QLocalSocket *socket);
    void deliver(const LaunchRequest &request);

    QString m_appId;
    QDBusConnection m_bus;
    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_ownsBusName = false;
    bool m_accepting = false;
    QList<LaunchRequest> m_held;
    QString m_error;
};
