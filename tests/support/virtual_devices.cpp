/*
 * Has a separate harness program start and stop a PipeWire session in a temporary folder, and
 * reads the environment that session wrote. Starting returns an empty string on success and
 * otherwise the reason. The variables reach a child process through addTo(), or this process when
 * the scope asks for it. Counting streams runs pw-dump with this process's environment, so which
 * session it sees depends on that scope.
 */
#include "support/virtual_devices.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

VirtualDevices::VirtualDevices() = default;

VirtualDevices::~VirtualDevices()
{
    if (m_started)
        run(QStringLiteral("stop"));
}

bool VirtualDevices::run(const QString &command, const QStringList &arguments)
{
    QProcess harness;
    harness.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    harness.setStandardOutputFile(QProcess::nullDevice());
    harness.start(QStringLiteral(VIRTUAL_DEVICES),
                  QStringList{command, m_dir.filePath(QStringLiteral("session"))} + arguments);
    // The exit code means something only after a normal exit, so a crash is ruled out first. A
    // harness that takes over 30 seconds counts as failed.
    return harness.waitForFinished(30000) && harness.exitStatus() == QProcess::NormalExit && harness.exitCode() == 0;
}

QString VirtualDevices::start(Scope scope)
{
    for (const char *program : {"pipewire", "wireplumber", "pw-dump"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("%1 is not installed: no virtual devices to test on").arg(QLatin1String(program));
    }
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    if (!run(QStringLiteral("start")))
        return QStringLiteral("the virtual PipeWire session did not start");
    // Set before the environment is read, so the destructor also stops a session whose environment
    // turns out to be unusable.
    m_started = true;
    QFile env(m_dir.filePath(QStringLiteral("session/env")));
    if (!env.open(QIODevice::ReadOnly))
        return QStringLiteral("the session wrote no environment");
    // simplified() turns line breaks into single spaces, so "A=1\nB=2\n" splits into A=1 and B=2.
    // An empty file still yields one empty piece, which the next check refuses.
    for (const QByteArray &assignment : env.readAll().simplified().split(' ')) {
        const qsizetype equals = assignment.indexOf('=');
        // Refuses both a missing equals sign and an empty name. Only the first sign separates, so
        // a value may contain more of them.
        if (equals <= 0)
            return QStringLiteral("a strange environment line: ") + QString::fromUtf8(assignment);
        m_environment.insert(QString::fromUtf8(assignment.left(equals)), QString::fromUtf8(assignment.mid(equals + 1)));
        if (scope == Scope::ThisProcess)
            qputenv(assignment.left(equals).constData(), assignment.mid(equals + 1));
    }
    return {};
}

void VirtualDevices::addTo(QProcessEnvironment &environment) const
{
    // Passes on just these two; a variable the session did not write leaves the caller's
    // environment as it was.
    for (const char *name : {"PIPEWIRE_RUNTIME_DIR", "PULSE_SERVER"}) {
        const QString key = QString::fromLatin1(name);
        if (m_environment.contains(key))
            environment.insert(key, m_environment.value(key));
    }
}

VirtualDevices::Streams VirtualDevices::ourStreams()
{
    QProcess dump;
    dump.setProcessChannelMode(QProcess::SeparateChannels);
    dump.start(QStringLiteral("pw-dump"), {});
    if (!dump.waitForFinished(10000) || dump.exitCode() != 0)
        return {};
    const QJsonArray objects = QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
    if (objects.isEmpty())
        return {};
    const qint64 pid = QCoreApplication::applicationPid();
    const auto props = [](const QJsonObject &object) {
        return object.value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject();
    };
    // Ids may come as text or as numbers. A missing value becomes -1, which matches no process id.
    const auto number = [](const QJsonValue &value) {
        return value.isString() ? value.toString().toLongLong() : value.toInteger(-1);
    };
    const auto isA = [](const QJsonObject &object, const char *type) {
        return object.value(QStringLiteral("type")).toString().endsWith(QLatin1String(type));
    };
    // A stream node belongs to a client, which carries the process id; a
    // node made through the PulseAudio server carries it itself.
    QSet<qint64> clients;
    // Clients get a pass of their own, because a node may come before its client in the dump.
    for (const QJsonValue &value : objects) {
        const QJsonObject object = value.toObject();
        if (isA(object, ":Client") && number(props(object).value(QStringLiteral("application.process.id"))) == pid)
            clients.insert(object.value(QStringLiteral("id")).toInteger());
    }
    QSet<qint64> nodes;
    for (const QJsonValue &value : objects) {
        const QJsonObject object = value.toObject();
        const QJsonObject nodeProps = props(object);
        if (isA(object, ":Node")
            && (clients.contains(number(nodeProps.value(QStringLiteral("client.id"))))
                || number(nodeProps.value(QStringLiteral("application.process.id"))) == pid))
            nodes.insert(object.value(QStringLiteral("id")).toInteger());
    }
    // Links are counted once the set of nodes is complete. If node 40 is ours, the links 40 to 51
    // and 52 to 40 give one node and two links; a link between two of our nodes counts once.
    Streams streams{int(nodes.size()), 0};
    for (const QJsonValue &value : objects) {
        const QJsonObject object = value.toObject();
        if (!isA(object, ":Link"))
            continue;
        const QJsonObject info = object.value(QStringLiteral("info")).toObject();
        if (nodes.contains(info.value(QStringLiteral("output-node-id")).toInteger())
            || nodes.contains(info.value(QStringLiteral("input-node-id")).toInteger()))
            ++streams.links;
    }
    return streams;
}
