// A session bus of a suite's own (its own dbus-daemon), and what a monitor
// of a bus sees of the calls to the standard application interface.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PrivateBus
{
public:
    ~PrivateBus();

    // A bus as the session's; true once it takes connections.
    bool start();
    // A bus with this configuration (what goes inside <busconfig>), which
    // hands the environment to what it starts.
    bool startConfigured(const QString &configuration,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // The configuration of a bus as the session's that lets nobody own `name`.
    static QString sessionRefusing(const QString &name);
    QString address() const { return m_address; }
    // Asked to end, as at the end of a session.
    void stop();
    // Gone at once, as a bus that crashed: its clients lose it.
    void kill();

private:
    bool startDaemon(const QStringList &arguments);

    QTemporaryDir m_configurationDir;
    QProcess m_daemon;
    QString m_address;
};

class CallWatch
{
public:
    ~CallWatch();

    // True once the monitor watches the bus at the address.
    bool start(const QString &address);
    // Whether a call to org.freedesktop.Application's method passed.
    bool sawCall(const char *method) { return callsOf(method) > 0; }
    // How many calls to that method passed.
    int callsOf(const char *method);

private:
    bool saw(const QByteArray &text);

    QProcess m_monitor;
    QByteArray m_output;
};
