// One running copy per session: later launches on a private session bus and
// without one, launches at the same moment, a copy that was killed or stopped
// while a launch waits on it, a copy whose bus went away or refused it the
// name, lock files left behind, and what the running controller does with
// the requests it is handed.
#include "document/my_doc_view.h"
#include "platform/single_instance.h"
#include "platform/startup_notification.h"
#include "platform/window_activation.h"
#include "support/controller_fixture.h"
#include "support/private_bus.h"
#include "teleprompter/teleprompter_window.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <array>
#include <csignal>
#include <optional>

namespace {

const QString kAppId = QStringLiteral("org.vellicue.SingleInstanceTest");
// The probe's own name: its copies never meet the in-process ones by accident.
const QString kProbeAppId = QStringLiteral("org.vellicue.ProbeTest");
// A name the suite's bus lets nobody own.
const QString kRefusedAppId = QStringLiteral("org.vellicue.RefusedTest");

// One helper process with all it has printed so far. QProcess can be neither copied nor moved, so
// it is held by pointer, which leaves the struct movable.
struct Probe {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;

    // Reading from the process drains it, so the bytes are added to those kept from earlier calls
    // and the whole text is split again. This lets a waiting check call it repeatedly and always
    // see the list from the first line. Empty entries, such as the one after the final newline,
    // are dropped.
    QStringList lines()
    {
        output += process->readAllStandardOutput();
        QStringList result = QString::fromUtf8(output).split(QLatin1Char('\n'));
        result.removeAll(QString());
        return result;
    }
};

// How many connections wait in the queue of the socket that process `pid`
// listens on: the kernel lists each under the listener's address (which is
// where the socket was made, not the path it was moved to).
int queuedConnections(qint64 pid)
{
    QSet<QByteArray> sockets;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    static const QRegularExpression inode(QStringLiteral("socket:\\[(\\d+)\\]$"));
    for (const QString &name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = inode.match(QFile::symLinkTarget(descriptors.filePath(name)));
        if (match.hasMatch())
            sockets.insert(match.captured(1).toLatin1());
    }
    QFile table(QStringLiteral("/proc/net/unix"));
    if (sockets.isEmpty() || !table.open(QIODevice::ReadOnly))
        return -1;
    // Num RefCount Protocol Flags Type St Inode Path; a listener's flags say it accepts.
    QList<QList<QByteArray>> rows;
    QByteArray listener;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8)
            continue;
        rows.append(fields);
        if (fields.at(3) == "00010000" && sockets.contains(fields.at(6)))
            listener = fields.at(7);
    }
    if (listener.isEmpty())
        return -1;
    return int(std::count_if(rows.begin(), rows.end(), [&](const QList<QByteArray> &r) { return r.at(7) == listener; }))
           - 1;
}

// Leaves platformData out of the comparison; the launcher test checks that separately.
bool sameRequest(const LaunchRequest &a, const LaunchRequest &b)
{
    return a.kind == b.kind && a.uris == b.uris && a.action == b.action;
}

// A launcher's call, waited for without blocking the copy that answers it
// in this same process.
QDBusMessage callAndWait(QDBusConnection bus, const QDBusMessage &call)
{
    // The call gives up after 5 seconds and the wait below after 6, so an unanswered call ends as
    // an error reply before the wait does. The wait runs the event loop, which the answering copy
    // in this thread needs to see the call at all.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5000));
    if (!watcher.isFinished())
        QSignalSpy(&watcher, &QDBusPendingCallWatcher::finished).wait(6000);
    return watcher.reply();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    PrivateBus m_bus;
    // Printed by the daemon at its start; used for connections made here and passed on to the
    // helper processes.
    QString m_address;
    std::unique_ptr<QTemporaryDir> m_runtime; // fresh for every test
    // Lives as long as the test object, because the data rows name files here that the test body
    // writes later.
    QTemporaryDir m_scripts;
    int m_connections = 0;

    QDBusConnection newConnection()
    {
        // Qt returns the existing connection when a name is used again, so the counter gives each
        // launch a new one. Sharing a connection would make two copies look like a single client
        // to the bus.
        return QDBusConnection::connectToBus(m_address, QStringLiteral("launch-%1").arg(++m_connections));
    }

    // A fresh bus connection for each launch, as separate processes have;
    // or no bus at all.
    QDBusConnection transport(bool bus) { return bus ? newConnection() : QDBusConnection(QStringLiteral("no-bus")); }

    // The id and the directory are the same for each copy, so they compete for the same claim;
    // only the connection differs.
    std::unique_ptr<SingleInstance> launch(bool bus)
    {
        return std::make_unique<SingleInstance>(kAppId, transport(bus), m_runtime->path());
    }

    void startProbe(Probe &probe, bool bus, const QStringList &request = {})
    {
        startProbeOn(probe, bus ? m_address : QString(), m_runtime->path(), request);
    }

    // busAddress empty: no bus.
    void startProbeOn(Probe &probe, const QString &busAddress, const QString &runtime, const QStringList &request = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        probe.process->setProcessEnvironment(environment);
        probe.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments;
        if (busAddress.isEmpty())
            arguments << QStringLiteral("--no-bus");
        arguments << runtime << request;
        probe.process->start(QStringLiteral(INSTANCE_PROBE), arguments);
    }

    // What the probe printed first, once it did or ended; a crash fails.
    static QString outcomeOf(Probe &probe)
    {
        if (!QTest::qWaitFor([&] { return !probe.lines().isEmpty() || probe.process->state() == QProcess::NotRunning; },
                             30000))
            return QStringLiteral("(no answer)");
        if (probe.process->state() == QProcess::NotRunning && probe.process->exitStatus() == QProcess::CrashExit)
            return QStringLiteral("(crashed)");
        return probe.lines().value(0, QStringLiteral("(ended without a word)"));
    }

    void endProbe(Probe &probe)
    {
        // The end of its standard input is the signal for a helper to finish; one that has already
        // ended passes the check at once. A failure here leaves only this helper function, not the
        // calling test.
        probe.process->closeWriteChannel();
        QTRY_COMPARE(probe.process->state(), QProcess::NotRunning);
    }

private slots:
    void initTestCase()
    {
        // A session bus as any, but for one name that it lets nobody own.
        QVERIFY2(m_bus.startConfigured(PrivateBus::sessionRefusing(kRefusedAppId)), "dbus-daemon did not start");
        m_address = m_bus.address();
        QVERIFY(newConnection().isConnected());
    }

    void cleanupTestCase() { m_bus.stop(); }

    void init()
    {
        // Assigning a new directory deletes the previous one with any lock or socket left in it.
        // Qt Test calls init before each data row too, so rows cannot meet each other's files.
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
    }

    void laterLaunchReachesTheRunningCopy_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::addColumn<LaunchRequest>("request");
        // The encoded space in the first address must arrive as %20, since the lists are compared
        // as text.
        const LaunchRequest open =
            LaunchRequest::open({QStringLiteral("file:///tmp/a%20script.rtf"), QStringLiteral("file:///tmp/b.txt")});
        // Four requests over two transports make eight rows, so both routes have to carry each
        // kind of request alike.
        for (const bool bus : {true, false}) {
            const char *over = bus ? "session bus" : "local socket";
            QTest::addRow("%s: activate", over) << bus << LaunchRequest::activate();
            QTest::addRow("%s: open two files", over) << bus << open;
            QTest::addRow("%s: show all windows", over) << bus << LaunchRequest::named(LaunchAction::ShowAllWindows);
            QTest::addRow("%s: quit", over) << bus << LaunchRequest::named(LaunchAction::Quit);
        }
    }

    void laterLaunchReachesTheRunningCopy()
    {
        QFETCH(bool, bus);
        QFETCH(LaunchRequest, request);
        auto first = launch(bus);
        QCOMPARE(first->claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Primary);
        QCOMPARE(first->onSessionBus(), bus);
        // The spy has to exist before acceptRequests, which may deliver waiting requests during
        // the call itself.
        QSignalSpy received(first.get(), &SingleInstance::received);
        first->acceptRequests();

        auto second = launch(bus);
        QCOMPARE(second->claimOrForward(request), SingleInstance::Outcome::Forwarded);
        // Forwarding can succeed before the signal is emitted, so this waits with the event loop
        // running.
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(sameRequest(received.at(0).at(0).value<LaunchRequest>(), request));
    }

    // While the launch's first alerts wait for an answer, a later launch
    // still brings the windows forward; the files it hands over wait for
    // the launch to finish, and their windows are asked for at once.
    void windowsComeWhileTheLaunchWaits_data() { laterLaunchReachesTheRunningCopy_data(); }

    void windowsComeWhileTheLaunchWaits()
    {
        QFETCH(bool, bus);
        QFETCH(LaunchRequest, request);
        auto first = launch(bus);
        QCOMPARE(first->claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Primary);
        QSignalSpy received(first.get(), &SingleInstance::received);
        first->acceptWindowRequests();

        auto second = launch(bus);
        QCOMPARE(second->claimOrForward(request), SingleInstance::Outcome::Forwarded);
        QTRY_COMPARE(received.count(), 1);
        const bool waits = request.kind == LaunchRequest::Kind::Open;
        QVERIFY(sameRequest(received.at(0).at(0).value<LaunchRequest>(), waits ? LaunchRequest::activate() : request));

        first->acceptRequests();
        QCOMPARE(received.count(), waits ? 2 : 1);
        if (waits)
            QVERIFY(sameRequest(received.at(1).at(0).value<LaunchRequest>(), request));
    }

    // What a launcher or dock sends: the standard interface, at the object
    // path that follows from the name, with the desktop's platform data.
    void launcherCallsTheStandardInterface()
    {
        auto running = launch(true);
        QCOMPARE(running->claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Primary);
        QSignalSpy received(running.get(), &SingleInstance::received);
        running->acceptRequests();

        const QString path = QStringLiteral("/org/vellicue/SingleInstanceTest");
        // The dots of the id become slashes and one is put in front, so a launcher can work out
        // the path from the name alone.
        QCOMPARE(SingleInstance::objectPath(kAppId), path);
        const QString interface = QStringLiteral("org.freedesktop.Application");
        const QVariantMap platformData{{QStringLiteral("desktop-startup-id"), QStringLiteral("launcher-42")}};
        QDBusConnection launcher = newConnection();

        QDBusMessage activate = QDBusMessage::createMethodCall(kAppId, path, interface, QStringLiteral("Activate"));
        activate << platformData;
        QDBusMessage open = QDBusMessage::createMethodCall(kAppId, path, interface, QStringLiteral("Open"));
        open << QStringList{QStringLiteral("file:///tmp/script.txt")} << platformData;
        QDBusMessage action = QDBusMessage::createMethodCall(kAppId, path, interface, QStringLiteral("ActivateAction"));
        // The interface expects a list of variants as the action's parameter. Wrapping the list in
        // a QVariant passes it as one argument, with the number 1 inside as a D-Bus variant.
        action << LaunchAction::ShowAllWindows
               << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(1))}) << platformData;
        // Each call is answered before the next is sent, which fixes the order in which the three
        // requests are checked below.
        for (const QDBusMessage &call : {activate, open, action}) {
            const QDBusMessage reply = callAndWait(launcher, call);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage,
                     qPrintable(call.member() + QLatin1String(": ") + reply.errorMessage()));
        }
        QTRY_COMPARE(received.count(), 3);
        QVERIFY(sameRequest(received.at(0).at(0).value<LaunchRequest>(), LaunchRequest::activate()));
        QVERIFY(sameRequest(received.at(1).at(0).value<LaunchRequest>(),
                            LaunchRequest::open({QStringLiteral("file:///tmp/script.txt")})));
        QVERIFY(sameRequest(received.at(2).at(0).value<LaunchRequest>(),
                            LaunchRequest::named(LaunchAction::ShowAllWindows)));
        // The platform data must come through with all three calls, although its position differs:
        // first for Activate, second for Open and third for ActivateAction.
        for (const QList<QVariant> &arguments : received)
            QCOMPARE(arguments.at(0).value<LaunchRequest>().platformData, platformData);

        const QDBusMessage introspection =
            callAndWait(launcher, QDBusMessage::createMethodCall(kAppId, path,
                                                                 QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                                 QStringLiteral("Introspect")));
        // Asking for value 0 of an empty reply gives an empty string, so a failed call ends in the
        // check below and not in an access out of range.
        const QString xml = introspection.arguments().value(0).toString();
        QVERIFY2(xml.contains(QLatin1String("<interface name=\"org.freedesktop.Application\">")), qPrintable(xml));
    }

    // The program takes requests once its launch is over; until then they
    // wait, in the order they came, behind the launch's own file.
    void requestsWaitUntilTheCopyIsReady()
    {
        auto running = launch(true);
        QCOMPARE(running->claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Primary);
        QSignalSpy received(running.get(), &SingleInstance::received);
        const LaunchRequest ownFile = LaunchRequest::open({QStringLiteral("file:///tmp/own.txt")});
        running->post(ownFile);

        auto later = launch(true);
        QCOMPARE(later->claimOrForward(LaunchRequest::named(LaunchAction::ShowAllWindows)),
                 SingleInstance::Outcome::Forwarded);
        QCOMPARE(received.count(), 0);

        // A quit does not wait: it ends whatever the launch waits on.
        const LaunchRequest quit = LaunchRequest::named(LaunchAction::Quit);
        QCOMPARE(launch(true)->forward(quit), SingleInstance::Outcome::Forwarded);
        QCOMPARE(received.count(), 1);
        QVERIFY(sameRequest(received.at(0).at(0).value<LaunchRequest>(), quit));

        running->acceptRequests();
        QCOMPARE(received.count(), 3);
        QVERIFY(sameRequest(received.at(1).at(0).value<LaunchRequest>(), ownFile));
        QVERIFY(sameRequest(received.at(2).at(0).value<LaunchRequest>(),
                            LaunchRequest::named(LaunchAction::ShowAllWindows)));
    }

    void simultaneousLaunchesLeaveOneCopy_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::newRow("session bus") << true;
        QTest::newRow("local socket") << false;
    }

    void simultaneousLaunchesLeaveOneCopy()
    {
        QFETCH(bool, bus);
        constexpr int kLaunches = 6;
        std::vector<Probe> probes(kLaunches);
        // All helpers are started before any output is read, so that their claims overlap.
        for (Probe &probe : probes)
            startProbe(probe, bus);
        // Every launch says what it became.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(probes.begin(), probes.end(), [](Probe &p) { return !p.lines().isEmpty(); }), 30000);
        Probe *primary = nullptr;
        int forwarded = 0;
        for (Probe &probe : probes) {
            // The first line is the outcome; the wait above guarantees that each helper has
            // printed one. Of six launches one must say primary and five forwarded.
            const QString outcome = probe.lines().constFirst();
            if (outcome == QLatin1String("primary")) {
                QVERIFY2(!primary, "two launches both became the running copy");
                primary = &probe;
            } else {
                QCOMPARE(outcome, QStringLiteral("forwarded"));
                ++forwarded;
            }
        }
        QVERIFY(primary);
        QCOMPARE(forwarded, kLaunches - 1);
        // And the running copy got each of their requests.
        QTRY_COMPARE(primary->lines().count(QStringLiteral("activate")), kLaunches - 1);
        // The helpers are ended only after the count above, because the primary must still be
        // running to receive the five requests.
        for (Probe &probe : probes)
            endProbe(probe);
    }

    // A copy that was killed leaves its lock file and socket behind; the
    // next launch must run, and later launches must reach it.
    void killedCopyDoesNotBlockTheNext()
    {
        Probe killed;
        startProbe(killed, false);
        // Seeing this line means the claim is complete, so the lock and socket files can be
        // expected from here on.
        QTRY_COMPARE(killed.lines(), QStringList{QStringLiteral("primary")});
        const QString lockFile = m_runtime->filePath(kProbeAppId + QStringLiteral(".lock"));
        const QString socketFile = m_runtime->filePath(kProbeAppId + QStringLiteral(".socket"));
        QVERIFY(QFile::exists(lockFile));
        QVERIFY(QFile::exists(socketFile));
        ::kill(pid_t(killed.process->processId()), SIGKILL);
        QTRY_COMPARE(killed.process->state(), QProcess::NotRunning);
        // SIGKILL leaves a process no chance to clean up, so both files must still be there. This
        // confirms that the next launch really meets leftovers and not an empty directory.
        QVERIFY(QFile::exists(lockFile));
        QVERIFY(QFile::exists(socketFile));

        Probe next;
        startProbe(next, false);
        QTRY_COMPARE(next.lines(), QStringList{QStringLiteral("primary")});
        Probe later;
        startProbe(later, false, {QStringLiteral("action"), LaunchAction::ShowAllWindows});
        QTRY_COMPARE(later.lines(), QStringList{QStringLiteral("forwarded")});
        // The second line is the request as the helper prints it. Until it arrives, value gives an
        // empty string, so the check can be repeated without reading past the end.
        QTRY_COMPARE(next.lines().value(1), QStringLiteral("action show-all-windows"));
        endProbe(next);
    }

    // A lock file that no living copy holds never blocks a launch, whatever
    // it says: left empty, or naming a process that lives on (its number
    // taken by another since), or not a lock file at all.
    void leftLockFileDoesNotBlock_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::addColumn<QByteArray>("content");
        const QByteArray living = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                                  + QFile::encodeName(QCoreApplication::applicationFilePath()) + '\n'
                                  + QSysInfo::machineHostName().toUtf8() + '\n';
        for (const bool bus : {true, false}) {
            const char *over = bus ? "session bus" : "local socket";
            QTest::addRow("%s: empty", over) << bus << QByteArray();
            QTest::addRow("%s: naming a process that lives", over) << bus << living;
            QTest::addRow("%s: not a lock file", over) << bus
                                                       << QByteArray("\x7f"
                                                                     "ELF\0\0\xff garbage",
                                                                     16);
        }
    }

    void leftLockFileDoesNotBlock()
    {
        QFETCH(bool, bus);
        QFETCH(QByteArray, content);
        QFile left(m_runtime->filePath(kAppId + QStringLiteral(".lock")));
        QVERIFY(left.open(QIODevice::WriteOnly) && left.write(content) == content.size());
        left.close();
        QFile stale(m_runtime->filePath(kAppId + QStringLiteral(".socket")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        QDeadlineTimer quick(5000);
        auto first = launch(bus);
        QCOMPARE(first->claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Primary);
        QVERIFY2(!quick.hasExpired(), "the launch waited on a copy that does not run");
        QSignalSpy received(first.get(), &SingleInstance::received);
        first->acceptRequests();
        QCOMPARE(launch(bus)->claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Forwarded);
        QCOMPARE(launch(!bus)->claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Forwarded);
        QTRY_COMPARE(received.count(), 2);
    }

    // The running copy stops (SIGSTOP) while later launches wait for its
    // answer, then is killed: one launch takes over as the running copy, the
    // other waiting one hands its request to it, and so does the next launch,
    // from its own runtime folder or the first's. The first may have run
    // with another runtime folder on the same bus.
    void launchWaitingOnACopyThatDiesTakesOver_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::addColumn<bool>("firstElsewhere");
        QTest::addColumn<int>("waiting");
        QTest::newRow("session bus") << true << false << 1;
        QTest::newRow("session bus, two launches wait") << true << false << 2;
        QTest::newRow("local socket") << false << false << 1;
        QTest::newRow("local socket, two launches wait") << false << false << 2;
        QTest::newRow("session bus, the first with another runtime folder") << true << true << 1;
    }

    void launchWaitingOnACopyThatDiesTakesOver()
    {
        QFETCH(bool, bus);
        QFETCH(bool, firstElsewhere);
        QFETCH(int, waiting);
        QTemporaryDir elsewhere;
        const QString firstRuntime = firstElsewhere ? elsewhere.path() : m_runtime->path();
        const QString address = bus ? m_address : QString();
        Probe first;
        startProbeOn(first, address, firstRuntime);
        QTRY_COMPARE(first.lines(), QStringList{QStringLiteral("primary")});
        CallWatch calls;
        QVERIFY(!bus || calls.start(m_address));
        const qint64 firstPid = first.process->processId();
        if (!bus)
            QCOMPARE(queuedConnections(firstPid), 0);

        ::kill(pid_t(firstPid), SIGSTOP);
        std::array<Probe, 2> later;
        for (int i = 0; i < waiting; ++i)
            startProbe(later.at(i), bus);
        // Their requests wait on the bus, or in the socket's queue.
        if (bus)
            QTRY_COMPARE_WITH_TIMEOUT(calls.callsOf("Activate"), waiting, 20000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(queuedConnections(firstPid), waiting, 20000);
        for (int i = 0; i < waiting; ++i)
            QCOMPARE(later.at(i).process->state(), QProcess::Running);
        ::kill(pid_t(firstPid), SIGKILL);
        QTRY_COMPARE(first.process->state(), QProcess::NotRunning);

        // One takes over; the other, if any, hands over.
        int taker = -1;
        QStringList others;
        for (int i = 0; i < waiting; ++i) {
            const QString outcome = outcomeOf(later.at(i));
            if (outcome == QLatin1String("primary") && taker < 0)
                taker = i;
            else
                others << outcome;
        }
        QVERIFY2(taker >= 0, qPrintable(others.join(QLatin1String(", "))));
        QCOMPARE(others, waiting == 2 ? QStringList{QStringLiteral("forwarded")} : QStringList());
        Probe &second = later.at(taker);
        // The launch that handed over is answered by the one that took over.
        if (waiting == 2)
            QTRY_COMPARE(second.lines().value(1), QStringLiteral("activate"));

        Probe third;
        startProbeOn(third, address, firstRuntime, {QStringLiteral("action"), LaunchAction::ShowAllWindows});
        QCOMPARE(outcomeOf(third), QStringLiteral("forwarded"));
        QTRY_COMPARE(second.lines().value(waiting), QStringLiteral("action show-all-windows"));
        endProbe(second);
        QCOMPARE(second.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process->exitCode(), 0);
    }

    // The running copy stays stopped: the later launch says so and ends
    // with status 1 once its wait is over, and nothing else runs.
    void launchWaitingOnAStoppedCopyGivesUp_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::newRow("session bus") << true;
        QTest::newRow("local socket") << false;
    }

    void launchWaitingOnAStoppedCopyGivesUp()
    {
        QFETCH(bool, bus);
        Probe first;
        startProbe(first, bus);
        QTRY_COMPARE(first.lines(), QStringList{QStringLiteral("primary")});
        ::kill(pid_t(first.process->processId()), SIGSTOP);
        Probe second;
        startProbe(second, bus);
        QTRY_VERIFY_WITH_TIMEOUT(second.process->state() == QProcess::NotRunning, 40000);
        QCOMPARE(second.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process->exitCode(), 1);
        QVERIFY2(second.lines().value(0).startsWith(QLatin1String("failed: the running copy did not answer")),
                 qPrintable(second.lines().join(QLatin1Char('\n'))));
        ::kill(pid_t(first.process->processId()), SIGCONT);
        endProbe(first);
    }

    // The running copy's bus goes away. A later launch on a new bus, or on
    // none, still finds it by its lock and hands its request over the socket.
    void runningCopyIsFoundAfterItsBusWentAway_data()
    {
        QTest::addColumn<bool>("newBus");
        QTest::newRow("a new bus") << true;
        QTest::newRow("no bus") << false;
    }

    void runningCopyIsFoundAfterItsBusWentAway()
    {
        QFETCH(bool, newBus);
        PrivateBus gone;
        QVERIFY2(gone.start(), "dbus-daemon did not start");
        const QString goneAddress = gone.address();
        Probe running;
        startProbeOn(running, goneAddress, m_runtime->path());
        QTRY_COMPARE(running.lines(), QStringList{QStringLiteral("primary")});
        gone.kill();

        // Either way the name is free on the bus this launch has.
        const QDBusConnection transport =
            newBus ? newConnection() : QDBusConnection::connectToBus(goneAddress, QStringLiteral("gone"));
        QCOMPARE(transport.isConnected(), newBus);
        SingleInstance later(kProbeAppId, transport, m_runtime->path());
        QCOMPARE(later.claimOrForward(LaunchRequest::named(LaunchAction::ShowAllWindows)),
                 SingleInstance::Outcome::Forwarded);
        QTRY_COMPARE(running.lines().value(1), QStringLiteral("action show-all-windows"));
        QCOMPARE(
            SingleInstance(kProbeAppId, transport, m_runtime->path()).forward(LaunchRequest::named(LaunchAction::Quit)),
            SingleInstance::Outcome::Forwarded);
        QTRY_COMPARE(running.lines().value(2), QStringLiteral("action quit"));
        endProbe(running);
        QCOMPARE(running.process->exitStatus(), QProcess::NormalExit);
        QDBusConnection::disconnectFromBus(QStringLiteral("gone"));
    }

    // A bus that is there but will not give the copy its name: the copy runs,
    // says that launchers cannot reach it over the bus, and later launches
    // still find it.
    void copyRefusedItsNameSaysSoAndIsFound_data()
    {
        QTest::addColumn<bool>("pathTaken");
        QTest::newRow("the bus refuses the name") << false;
        QTest::newRow("the object path is taken") << true;
    }

    void copyRefusedItsNameSaysSoAndIsFound()
    {
        QFETCH(bool, pathTaken);
        const QString appId = pathTaken ? kAppId : kRefusedAppId;
        QDBusConnection bus = newConnection();
        QObject other;
        if (pathTaken)
            QVERIFY(bus.registerObject(SingleInstance::objectPath(appId), &other));

        SingleInstance running(appId, bus, m_runtime->path());
        QCOMPARE(running.claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Primary);
        QVERIFY(!running.onSessionBus());
        QVERIFY2(running.errorString().startsWith(QLatin1String("over the session bus: ")),
                 qPrintable(running.errorString()));
        QVERIFY(!bus.interface()->isServiceRegistered(appId).value());
        QSignalSpy received(&running, &SingleInstance::received);
        running.acceptRequests();

        SingleInstance later(appId, newConnection(), m_runtime->path());
        QCOMPARE(later.claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Forwarded);
        QTRY_COMPARE(received.count(), 1);
    }

    // "--quit" asks a running copy and never becomes one; a copy that has
    // released its name and lock is no longer found.
    void forwardOnlyReachesARunningCopy_data() { simultaneousLaunchesLeaveOneCopy_data(); }

    void forwardOnlyReachesARunningCopy()
    {
        QFETCH(bool, bus);
        const LaunchRequest quit = LaunchRequest::named(LaunchAction::Quit);
        // Each temporary copy is destroyed at the end of its statement, so it holds nothing that
        // could affect the next claim.
        QCOMPARE(launch(bus)->forward(quit), SingleInstance::Outcome::NoneRunning);

        auto running = launch(bus);
        QCOMPARE(running->claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Primary);
        QSignalSpy received(running.get(), &SingleInstance::received);
        running->acceptRequests();
        QCOMPARE(launch(bus)->forward(quit), SingleInstance::Outcome::Forwarded);
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(sameRequest(received.at(0).at(0).value<LaunchRequest>(), quit));

        running->release();
        QCOMPARE(launch(bus)->forward(quit), SingleInstance::Outcome::NoneRunning);
        QCOMPARE(received.count(), 1);
        // The earlier object still exists here, so this claim can succeed only because release
        // gave up the name and the lock, not because of its destructor.
        QCOMPARE(launch(bus)->claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Primary);
    }

    // The running copy ends a later launch's feedback with the protocol's
    // message; an id with spaces, quotes or backslashes goes quoted.
    void launchFeedbackEndsWithItsId_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("plain") << QByteArray("dock-1234-host-vellicue-pro-0_TIME5678")
                               << QByteArray("remove: ID=dock-1234-host-vellicue-pro-0_TIME5678");
        QTest::newRow("space") << QByteArray("my launch") << QByteArray("remove: ID=\"my launch\"");
        // The id is the five characters a"b\c. Inside the added quotes, the quote and the
        // backslash each get a backslash in front, which gives "a\"b\\c".
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("remove: ID=\"a\\\"b\\\\c\"");
    }

    void launchFeedbackEndsWithItsId()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, message);
        QCOMPARE(StartupNotification::removeMessage(id), message);
    }

    // The time a window manager weighs against the user's last action: the
    // one a startup id ends in. An id that is only a time stands for a
    // launch without a launcher, with no feedback to end.
    void launchTimeComesFromTheStartupId_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<std::optional<quint32>>("time");
        QTest::addColumn<bool>("launchers");
        QTest::newRow("launcher's") << QByteArray("dock-1234-host-vellicue-pro-0_TIME5678")
                                    << std::optional<quint32>(5678) << true;
        QTest::newRow("time only") << QByteArray("_TIME42") << std::optional<quint32>(42) << false;
        QTest::newRow("the last mark counts") << QByteArray("a_TIME1-b_TIME99") << std::optional<quint32>(99) << true;
        QTest::newRow("X server time near its wrap")
            << QByteArray("x_TIME4294967295") << std::optional<quint32>(4294967295u) << true;
        QTest::newRow("beyond 32 bits") << QByteArray("x_TIME4294967296") << std::optional<quint32>() << true;
        QTest::newRow("no time") << QByteArray("kwin-activation-7") << std::optional<quint32>() << true;
        QTest::newRow("mark without digits") << QByteArray("x_TIME") << std::optional<quint32>() << true;
        QTest::newRow("digits and more") << QByteArray("x_TIME12ab") << std::optional<quint32>() << true;
        QTest::newRow("none") << QByteArray() << std::optional<quint32>() << false;
    }

    void launchTimeComesFromTheStartupId()
    {
        QFETCH(QByteArray, id);
        QFETCH(std::optional<quint32>, time);
        QFETCH(bool, launchers);
        QCOMPARE(WindowActivation::timeOf(id), time);
        QCOMPARE(WindowActivation::isLauncherId(id), launchers);
    }

    // What a later launch hands over under the keys org.freedesktop.Application
    // names; off X11 (this suite runs offscreen) there is no X server time to
    // stand in for a missing startup id.
    void launchHandsOverItsIdAndToken_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QVariantMap>("platformData");
        QTest::addColumn<bool>("askedNow");
        const QString idKey = QStringLiteral("desktop-startup-id");
        const QString tokenKey = QStringLiteral("activation-token");
        QTest::newRow("both, as GNOME launches")
            << QByteArray("gnome-shell-12_TIME34") << QByteArray("gnome-shell-12_TIME34")
            << QVariantMap{{idKey, QStringLiteral("gnome-shell-12_TIME34")},
                           {tokenKey, QStringLiteral("gnome-shell-12_TIME34")}}
            << false;
        QTest::newRow("startup id") << QByteArray("launcher-1_TIME2") << QByteArray()
                                    << QVariantMap{{idKey, QStringLiteral("launcher-1_TIME2")}} << false;
        QTest::newRow("token") << QByteArray() << QByteArray("kwin-5")
                               << QVariantMap{{tokenKey, QStringLiteral("kwin-5")}} << false;
        // Nothing that dates the request: it was made as it came.
        QTest::newRow("neither") << QByteArray() << QByteArray() << QVariantMap() << true;
    }

    void launchHandsOverItsIdAndToken()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, token);
        QFETCH(QVariantMap, platformData);
        QFETCH(bool, askedNow);
        const QVariantMap handedOver = WindowActivation::launchPlatformData(id, token);
        QCOMPARE(handedOver, platformData);
        const WindowActivation::Permit permit = WindowActivation::fromPlatformData(handedOver);
        QCOMPARE(permit.startupId, id);
        QCOMPARE(permit.token, token);
        QCOMPARE(permit.askedNow, askedNow);
    }

    // The controller of the running copy, reached the way a later launch
    // reaches it; a file arrives exactly as a drop on the document would.
    // A copy on its way out takes no more requests: its windows stay
    // closed, no file comes into the document.
    void aQuittingCopyTakesNoRequests()
    {
        ControllerFixture fixture(laterRunStore());
        AppDelegate &c = *fixture.controller;
        c.documentView->setPlainText(QStringLiteral("The old script."));
        const QString before = c.documentView->toHtml();
        c.quitApplication();
        const QString script = m_scripts.filePath(QStringLiteral("late.txt"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("Too late.\n") > 0);
        file.close();
        for (const LaunchRequest &request :
             {LaunchRequest::activate(), LaunchRequest::named(LaunchAction::ShowAllWindows),
              LaunchRequest::open({QUrl::fromLocalFile(script).toString()})})
            c.launchRequested(request);
        QVERIFY(!c.VCRWindow->isVisible());
        QVERIFY(!c.textWindow->isVisible());
        QCOMPARE(c.documentView->toHtml(), before);
        QCOMPARE(fixture.test.termination->requests, 1);
    }

    // The controller of the running copy, reached the way a later launch
    // reaches it; a file arrives exactly as a drop on the document would.
    void theRunningControllerAnswers_data()
    {
        QTest::addColumn<LaunchRequest>("request");
        QTest::addColumn<bool>("windowsBack");
        QTest::addColumn<int>("quits");
        const QString first = QUrl::fromLocalFile(m_scripts.filePath(QStringLiteral("first script.txt"))).toString();
        const QString second = QUrl::fromLocalFile(m_scripts.filePath(QStringLiteral("second.rtf"))).toString();
        QTest::newRow("activate brings the windows back") << LaunchRequest::activate() << true << 0;
        QTest::newRow("show-all-windows brings them back")
            << LaunchRequest::named(LaunchAction::ShowAllWindows) << true << 0;
        QTest::newRow("open: the first file, as dropped") << LaunchRequest::open({first, second}) << true << 0;
        // The windows still return, but the document must match one on which the same address was
        // dropped.
        QTest::newRow("open: a web address is no file")
            << LaunchRequest::open({QStringLiteral("https://example.org/script.txt")}) << true << 0;
        QTest::newRow("quit") << LaunchRequest::named(LaunchAction::Quit) << false << 1;
        QTest::newRow("an unknown action does nothing") << LaunchRequest::named(QStringLiteral("record")) << false << 0;
    }

    void theRunningControllerAnswers()
    {
        QFETCH(LaunchRequest, request);
        QFETCH(bool, windowsBack);
        QFETCH(int, quits);
        for (const QString &uri : request.uris) {
            QFile file(QUrl(uri).toLocalFile());
            if (QUrl(uri).isLocalFile())
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write("Good evening.\nHere is the news.\n") > 0);
        }
        const QString oldScript = QStringLiteral("The old script.");

        // The same files dropped on a second controller's document: the reference.
        ControllerFixture dropped(laterRunStore());
        dropped.controller->documentView->setPlainText(oldScript);
        QMimeData drop;
        QList<QUrl> urls;
        for (const QString &uri : request.uris)
            urls.append(QUrl(uri));
        drop.setUrls(urls);
        if (request.kind == LaunchRequest::Kind::Open)
            dropped.controller->documentView->performDragOperation(&drop);
        QTRY_VERIFY(!dropped.controller->documentView->isReadingDrop());

        ControllerFixture fixture(laterRunStore());
        AppDelegate &c = *fixture.controller;
        c.documentView->setPlainText(oldScript);
        for (QWidget *window : {static_cast<QWidget *>(c.textWindow), static_cast<QWidget *>(c.scrollDadWindow),
                                static_cast<QWidget *>(c.VCRWindow)})
            window->hide();

        auto running = launch(true);
        QCOMPARE(running->claimOrForward(LaunchRequest::activate()), SingleInstance::Outcome::Primary);
        connect(running.get(), &SingleInstance::received, &c, &AppDelegate::launchRequested);
        running->acceptRequests();
        QCOMPARE(launch(true)->claimOrForward(request), SingleInstance::Outcome::Forwarded);

        QTRY_COMPARE(c.VCRWindow->isVisible(), windowsBack);
        QTRY_VERIFY(!c.documentView->isReadingDrop());
        QCOMPARE(c.textWindow->isVisible(), windowsBack);
        QCOMPARE(c.scrollDadWindow->isVisible(), windowsBack);
        QCOMPARE(fixture.test.termination->requests, quits);
        QCOMPARE(c.documentView->toHtml(), dropped.controller->documentView->toHtml());
        QCOMPARE(c.documentView->filePath, dropped.controller->documentView->filePath);
        if (request.kind == LaunchRequest::Kind::Open && QUrl(request.uris.constFirst()).isLocalFile())
            QVERIFY(c.documentView->toPlainText().startsWith(QStringLiteral("Good evening.\nHere is the news.")));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
