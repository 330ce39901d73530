// One running copy per session: later launches on a private session bus and
// without one, launches at the same moment, a copy that was killed, and what
// the running controller does with the requests it is handed.
#include "document/my_doc_view.h"
#include "platform/single_instance.h"
#include "platform/startup_notification.h"
#include "platform/window_activation.h"
#include "support/controller_fixture.h"
#include "teleprompter/teleprompter_window.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

const QString kAppId = QStringLiteral("org.vellicue.SingleInstanceTest");
// The probe's own name: its copies never meet the in-process ones by accident.
const QString kProbeAppId = QStringLiteral("org.vellicue.ProbeTest");

struct Probe {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;

    QStringList lines()
    {
        output += process->readAllStandardOutput();
        QStringList result = QString::fromUtf8(output).split(QLatin1Char('\n'));
        result.removeAll(QString());
        return result;
    }
};

bool sameRequest(const LaunchRequest &a, const LaunchRequest &b)
{
    return a.kind == b.kind && a.uris == b.uris && a.action == b.action;
}

// A launcher's call, waited for without blocking the copy that answers it
// in this same process.
QDBusMessage callAndWait(QDBusConnection bus, const QDBusMessage &call)
{
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5000));
    if (!watcher.isFinished())
        QSignalSpy(&watcher, &QDBusPendingCallWatcher::finished).wait(6000);
    return watcher.reply();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QString m_address;
    std::unique_ptr<QTemporaryDir> m_runtime; // fresh for every test
    QTemporaryDir m_scripts;
    int m_connections = 0;

    QDBusConnection newConnection()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("launch-%1").arg(++m_connections));
    }

    // A fresh bus connection for each launch, as separate processes have;
    // or no bus at all.
    QDBusConnection transport(bool bus) { return bus ? newConnection() : QDBusConnection(QStringLiteral("no-bus")); }

    std::unique_ptr<SingleInstance> launch(bool bus)
    {
        return std::make_unique<SingleInstance>(kAppId, transport(bus), m_runtime->path());
    }

    void startProbe(Probe &probe, bool bus, const QStringList &request = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        probe.process->setProcessEnvironment(environment);
        probe.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments;
        if (!bus)
            arguments << QStringLiteral("--no-bus");
        arguments << m_runtime->path() << request;
        probe.process->start(QStringLiteral(INSTANCE_PROBE), arguments);
    }

    void endProbe(Probe &probe)
    {
        probe.process->closeWriteChannel();
        QTRY_COMPARE(probe.process->state(), QProcess::NotRunning);
    }

private slots:
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
        QVERIFY2(m_bus.waitForReadyRead(5000), "dbus-daemon did not start");
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        QVERIFY(newConnection().isConnected());
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished(3000);
    }

    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
    }

    void laterLaunchReachesTheRunningCopy_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::addColumn<LaunchRequest>("request");
        const LaunchRequest open =
            LaunchRequest::open({QStringLiteral("file:///tmp/a%20script.rtf"), QStringLiteral("file:///tmp/b.txt")});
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
        QSignalSpy received(first.get(), &SingleInstance::received);
        first->acceptRequests();

        auto second = launch(bus);
        QCOMPARE(second->claimOrForward(request), SingleInstance::Outcome::Forwarded);
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(sameRequest(received.at(0).at(0).value<LaunchRequest>(), request));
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
        QCOMPARE(SingleInstance::objectPath(kAppId), path);
        const QString interface = QStringLiteral("org.freedesktop.Application");
        const QVariantMap platformData{{QStringLiteral("desktop-startup-id"), QStringLiteral("launcher-42")}};
        QDBusConnection launcher = newConnection();

        QDBusMessage activate = QDBusMessage::createMethodCall(kAppId, path, interface, QStringLiteral("Activate"));
        activate << platformData;
        QDBusMessage open = QDBusMessage::createMethodCall(kAppId, path, interface, QStringLiteral("Open"));
        open << QStringList{QStringLiteral("file:///tmp/script.txt")} << platformData;
        QDBusMessage action = QDBusMessage::createMethodCall(kAppId, path, interface, QStringLiteral("ActivateAction"));
        action << LaunchAction::ShowAllWindows
               << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(1))}) << platformData;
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
        for (const QList<QVariant> &arguments : received)
            QCOMPARE(arguments.at(0).value<LaunchRequest>().platformData, platformData);

        const QDBusMessage introspection =
            callAndWait(launcher, QDBusMessage::createMethodCall(kAppId, path,
                                                                 QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                                 QStringLiteral("Introspect")));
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
        for (Probe &probe : probes)
            startProbe(probe, bus);
        // Every launch says what it became.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(probes.begin(), probes.end(), [](Probe &p) { return !p.lines().isEmpty(); }), 30000);
        Probe *primary = nullptr;
        int forwarded = 0;
        for (Probe &probe : probes) {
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
        for (Probe &probe : probes)
            endProbe(probe);
    }

    // A copy that was killed leaves its lock file and socket behind; the
    // next launch must run, and later launches must reach it.
    void killedCopyDoesNotBlockTheNext()
    {
        Probe killed;
        startProbe(killed, false);
        QTRY_COMPARE(killed.lines(), QStringList{QStringLiteral("primary")});
        const QString lockFile = m_runtime->filePath(kProbeAppId + QStringLiteral(".lock"));
        const QString socketFile = m_runtime->filePath(kProbeAppId + QStringLiteral(".socket"));
        QVERIFY(QFile::exists(lockFile));
        QVERIFY(QFile::exists(socketFile));
        ::kill(pid_t(killed.process->processId()), SIGKILL);
        QTRY_COMPARE(killed.process->state(), QProcess::NotRunning);
        QVERIFY(QFile::exists(lockFile));
        QVERIFY(QFile::exists(socketFile));

        Probe next;
        startProbe(next, false);
        QTRY_COMPARE(next.lines(), QStringList{QStringLiteral("primary")});
        Probe later;
        startProbe(later, false, {QStringLiteral("action"), LaunchAction::ShowAllWindows});
        QTRY_COMPARE(later.lines(), QStringList{QStringLiteral("forwarded")});
        QTRY_COMPARE(next.lines().value(1), QStringLiteral("action show-all-windows"));
        endProbe(next);
    }

    // "--quit" asks a running copy and never becomes one; a copy that has
    // released its name and lock is no longer found.
    void forwardOnlyReachesARunningCopy_data() { simultaneousLaunchesLeaveOneCopy_data(); }

    void forwardOnlyReachesARunningCopy()
    {
        QFETCH(bool, bus);
        const LaunchRequest quit = LaunchRequest::named(LaunchAction::Quit);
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
