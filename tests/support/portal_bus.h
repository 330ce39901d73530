// A private session bus for a suite (its own dbus-daemon) and the fake
// desktop portal on it, started with the arguments a case wants.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class PortalBus
{
public:
    ~PortalBus();

    // Starts the bus; false when dbus-daemon does not come up.
    bool start();
    // Stops the portal and the bus; for cleanupTestCase.
    void stop();

    // The suite's connection, the same on every call.
    QDBusConnection connection() const;
    // A connection with a unique name of its own, as another process has.
    QDBusConnection newConnection();

    // Starts the fake portal, after stopping one that runs; true once it
    // owns its name.
    bool startPortal(const QStringList &arguments);
    // Stops the portal and waits until its name has left the bus.
    void stopPortal();
    // A line for the portal's standard input.
    void tellPortal(const QByteArray &line);

private:
    QProcess m_bus;
    QString m_address;
    std::unique_ptr<QProcess> m_portal;
    int m_connections = 0;
};
