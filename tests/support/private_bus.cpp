/*
 * Runs dbus-daemon as a child process and counts, through a dbus-monitor child, the application
 * calls that pass over a bus. Both ways to start a bus end in startDaemon, which takes the address
 * from the daemon's first line of output; a watch is started with such an address. The watch has
 * to run before the calls it is to count.
 */
#include "support/private_bus.h"

#include <QFile>
#include <QTest>

PrivateBus::~PrivateBus()
{
    kill();
}

bool PrivateBus::start()
{
    return startDaemon({QStringLiteral("--session")});
}

bool PrivateBus::startConfigured(const QString &configuration, const QProcessEnvironment &environment)
{
    QFile file(m_configurationDir.filePath(QStringLiteral("bus.conf")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>%1</busconfig>\n")
                   .arg(configuration)
                   .toUtf8());
    file.close();
    m_daemon.setProcessEnvironment(environment);
    return startDaemon({QStringLiteral("--config-file=") + file.fileName()});
}

QString PrivateBus::sessionRefusing(const QString &name)
{
    // The mandatory policy is applied last, so its deny outweighs what the included session
    // configuration allows.
    return QStringLiteral("<include>/usr/share/dbus-1/session.conf</include>"
                          "<policy context=\"mandatory\"><deny own=\"%1\"/></policy>")
        .arg(name);
}

bool PrivateBus::startDaemon(const QStringList &arguments)
{
    // With --nofork the daemon stays this QProcess's child, so that stop and kill reach it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   arguments + QStringList{QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // The bus prints its address once it takes connections; its socket is
    // there a moment before, when a connection is still refused.
    if (!m_daemon.waitForStarted() || !QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 10000))
        return false;
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    return !m_address.isEmpty();
}

void PrivateBus::stop()
{
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
}

void PrivateBus::kill()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

CallWatch::~CallWatch()
{
    m_monitor.kill();
    m_monitor.waitForFinished(3000);
}

bool CallWatch::start(const QString &address)
{
    m_monitor.start(QStringLiteral("dbus-monitor"),
                    {QStringLiteral("--address"), address,
                     QStringLiteral("type='method_call',interface='org.freedesktop.Application'")});
    // The bus tells a connection that it became a monitor by taking its name.
    return QTest::qWaitFor([this] { return saw("member=NameLost"); }, 10000);
}

int CallWatch::callsOf(const char *method)
{
    // The empty text is no search: the call only takes in what the monitor has printed since the
    // last one.
    saw({});
    return int(m_output.count(QByteArray("interface=org.freedesktop.Application; member=") + method));
}

bool CallWatch::saw(const QByteArray &text)
{
    // The output is kept from the start on, so counts are totals, and a line split between two
    // reads is found once its rest is there.
    m_output += m_monitor.readAllStandardOutput();
    return m_output.contains(text);
}
