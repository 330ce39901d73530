/*
 * Runs dbus-daemon as a child process and takes the bus address from the first line it prints.
 * Connections are opened by name on that address, and the portal gets it through its environment,
 * so the bus has to start before either. On the way down the portal goes first, because stopping
 * it asks the still running bus whether the name is gone.
 */
#include "support/portal_bus.h"

#include <QDBusConnectionInterface>
#include <QTest>

namespace {

const QString kSuiteConnection = QStringLiteral("test-session");

QString connectionName(int number)
{
    return QStringLiteral("test-client-%1").arg(number);
}

} // namespace

PortalBus::~PortalBus()
{
    if (m_portal)
        m_portal->kill();
    m_bus.kill();
    m_bus.waitForFinished(3000);
}

bool PortalBus::start()
{
    m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
    if (!m_bus.waitForReadyRead(5000))
        return false;
    m_address = QString::fromUtf8(m_bus.readLine().trimmed());
    return !m_address.isEmpty() && connection().isConnected();
}

void PortalBus::stop()
{
    stopPortal();
    QDBusConnection::disconnectFromBus(kSuiteConnection);
    for (int number = 1; number <= m_connections; ++number)
        QDBusConnection::disconnectFromBus(connectionName(number));
    m_bus.terminate();
    m_bus.waitForFinished(3000);
}

QDBusConnection PortalBus::connection() const
{
    return QDBusConnection::connectToBus(m_address, kSuiteConnection);
}

QDBusConnection PortalBus::newConnection()
{
    // Counts up before naming, so the first client is test-client-1 and stop() can close numbers 1
    // to m_connections inclusive.
    return QDBusConnection::connectToBus(m_address, connectionName(++m_connections));
}

bool PortalBus::startPortal(const QStringList &arguments)
{
    stopPortal();
    m_portal = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    m_portal->setProcessEnvironment(environment);
    m_portal->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_portal->start(QStringLiteral(FAKE_PORTAL), arguments);
    return m_portal->waitForReadyRead(5000) && m_portal->readLine().trimmed() == "ready";
}

void PortalBus::stopPortal()
{
    if (!m_portal)
        return;
    // A portal still running three seconds after its input closes is killed. The reset then
    // destroys the QProcess, whose destructor waits for the process to end.
    m_portal->closeWriteChannel();
    if (!m_portal->waitForFinished(3000))
        m_portal->kill();
    m_portal.reset();
    // Wait until the bus has seen the name go.
    QTRY_VERIFY(!connection().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")));
}

void PortalBus::tellPortal(const QByteArray &line)
{
    m_portal->write(line + '\n');
    m_portal->waitForBytesWritten();
}
