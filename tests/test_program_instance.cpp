// The real program on a desktop of its own (desktop-session.sh: Xvfb,
// openbox, a private session bus) with a virtual camera and microphone:
// launched again it hands over and ends, closed windows come back, it quits
// from the command line or the launcher with its settings saved, two
// launches at once leave one copy, and the bus starts it from its service file.
#include "capture/folder_bookmark.h"
#include "platform/launch_request.h"
#include "platform/preferences.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

namespace {

const QString kAppId = QStringLiteral("org.vellicue.VellicuePro");
const QString kObjectPath = QStringLiteral("/org/vellicue/VellicuePro");
// How each of the three windows is titled.
const QStringList kWindowTitles{QStringLiteral("VCR Window"), QStringLiteral("Document Window"),
                                QStringLiteral("Teleprompter")};
constexpr int kStartTimeout = 30000;

// What the window manager knows of the clients on the X display.
class Desktop
{
public:
    Desktop()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Desktop() { xcb_disconnect(m_connection); }

    bool isConnected() const { return m_root != XCB_NONE; }

    struct Client {
        xcb_window_t window = XCB_NONE;
        quint32 pid = 0;
        QString title;
        bool mapped = false;
        bool dialog = false;
    };

    // The managed client windows (_NET_CLIENT_LIST); an unmapped window
    // leaves the list.
    QList<Client> clients()
    {
        QList<Client> result;
        for (const quint32 window : property(m_root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            Client client;
            client.window = window;
            client.pid = property(window, "_NET_WM_PID", XCB_ATOM_CARDINAL).value(0);
            client.title = QString::fromUtf8(bytes(window, "_NET_WM_NAME", atom("UTF8_STRING")));
            auto *attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
            client.mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            client.dialog = property(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM)
                                .contains(atom("_NET_WM_WINDOW_TYPE_DIALOG"));
            result.append(client);
        }
        return result;
    }

    // The three windows of the program with that pid that are on screen.
    QStringList shownWindows(qint64 pid)
    {
        QStringList shown;
        for (const Client &client : clients()) {
            for (const QString &title : kWindowTitles) {
                if (client.pid == pid && client.mapped && client.title.contains(title))
                    shown.append(title);
            }
        }
        shown.sort();
        return shown;
    }

    QString activeTitle()
    {
        const xcb_window_t active = property(m_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value(0);
        return active == XCB_NONE ? QString() : QString::fromUtf8(bytes(active, "_NET_WM_NAME", atom("UTF8_STRING")));
    }

    // What the close button of the window's title bar does: the window
    // manager asks the client to close it.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_CLOSE_WINDOW");
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2; // from a pager: the user asked
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name),
                                            nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }

    QByteArray bytes(xcb_window_t window, const char *name, xcb_atom_t type)
    {
        auto *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, 1024), nullptr);
        QByteArray value;
        if (reply && reply->format == 8)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), reply->value_len);
        free(reply);
        return value;
    }

    QList<quint32> property(xcb_window_t window, const char *name, xcb_atom_t type)
    {
        auto *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, 1024), nullptr);
        QList<quint32> values;
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            values = QList<quint32>(data, data + reply->value_len);
        }
        free(reply);
        return values;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
};

} // namespace

class TestProgramInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir m_devicesDir;
    bool m_devicesStarted = false;
    QProcessEnvironment m_environment;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QProcess> m_running;
    Desktop m_desktop;

    QString storePath() const { return m_config->filePath(QStringLiteral("vellicue/vellicue-pro.conf")); }

    bool runDevices(const QString &command)
    {
        QProcess harness;
        harness.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        harness.setStandardOutputFile(QProcess::nullDevice());
        harness.start(QStringLiteral(VIRTUAL_DEVICES), {command, m_devicesDir.filePath(QStringLiteral("session"))});
        return harness.waitForFinished(30000) && harness.exitStatus() == QProcess::NormalExit
               && harness.exitCode() == 0;
    }

    std::unique_ptr<QProcess> start(const QStringList &arguments = {})
    {
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(m_environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(QStringLiteral(VELLICUE_BINARY), arguments);
        return program;
    }

    // A launch that is expected to hand over (or find nothing) and end.
    int launchAndWait(const QStringList &arguments = {})
    {
        auto program = start(arguments);
        if (!program->waitForFinished(kStartTimeout) || program->exitStatus() != QProcess::NormalExit)
            return -1;
        return program->exitCode();
    }

    // The copy the test talks to, up with its three windows on screen.
    void startRunningCopy()
    {
        m_running = start();
        QVERIFY(m_running->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(m_running->processId()), sortedTitles(), kStartTimeout);
    }

    static QStringList sortedTitles()
    {
        QStringList titles = kWindowTitles;
        titles.sort();
        return titles;
    }

    QDBusMessage callAction(const QString &action)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kAppId, kObjectPath, QStringLiteral("org.freedesktop.Application"),
                                                           QStringLiteral("ActivateAction"));
        call << action << QVariant::fromValue(QVariantList()) << QVariantMap();
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    }

    // Nothing modal stands in the way: no alert window of the program.
    void verifyNoAlerts(qint64 pid)
    {
        for (const Desktop::Client &client : m_desktop.clients())
            QVERIFY2(!(client.pid == pid && client.dialog), qPrintable(QStringLiteral("alert: ") + client.title));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !m_desktop.isConnected())
            QSKIP("needs an X desktop: run through tests/support/desktop-session.sh");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(runDevices(QStringLiteral("start")));
        m_devicesStarted = true;
        QFile env(m_devicesDir.filePath(QStringLiteral("session/env")));
        QVERIFY(env.open(QIODevice::ReadOnly));

        m_environment = QProcessEnvironment::systemEnvironment();
        // The desktop's display, bus and runtime folder; the devices' PipeWire.
        for (const QByteArray &assignment : env.readAll().simplified().split(' ')) {
            const QString name = QString::fromUtf8(assignment.left(assignment.indexOf('=')));
            if (name == QLatin1String("PIPEWIRE_RUNTIME_DIR") || name == QLatin1String("PULSE_SERVER"))
                m_environment.insert(name, QString::fromUtf8(assignment.mid(assignment.indexOf('=') + 1)));
        }
        for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            m_environment.remove(QString::fromLatin1(name));
    }

    void cleanupTestCase()
    {
        if (m_devicesStarted)
            runDevices(QStringLiteral("stop"));
    }

    // The store of a later run whose saving folder and devices are all
    // there, so the launch asks nothing.
    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        QVERIFY(QDir(m_config->path()).mkpath(QStringLiteral("recordings")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());
        Preferences seed(storePath());
        seed.setInteger(SettingKey::FirstTimeRunning, 1);
        seed.setInteger(SettingKey::FirstTime, 1);
        seed.setInteger(SettingKey::Tip, 1);
        seed.setInteger(SettingKey::Iphone, 1);
        seed.setFloat(SettingKey::Step, 50.0f);
        seed.setFloat(SettingKey::Smooth, 0.01f);
        seed.setFloat(SettingKey::Trans, 0.2f);
        const QList<std::pair<SettingKey, qint64>> frames{
            {SettingKey::VcrX, 100}, {SettingKey::VcrY, 420},  {SettingKey::VcrW, 426},  {SettingKey::VcrH, 364},
            {SettingKey::DocX, 530}, {SettingKey::DocY, 205},  {SettingKey::DocW, 800},  {SettingKey::DocH, 306},
            {SettingKey::TeleX, 100}, {SettingKey::TeleY, 130}, {SettingKey::TeleW, 1230}, {SettingKey::TeleH, 70}};
        for (const auto &[key, value] : frames)
            seed.setInteger(key, value);
        seed.setData(SettingKey::Data, FolderBookmark::create(m_config->filePath(QStringLiteral("recordings"))));
        seed.setInteger(SettingKey::VideoNumber, 0);
        seed.setString(SettingKey::VideoName, QStringLiteral("Test Camera"));
        seed.setInteger(SettingKey::AudioNumber, 0);
        seed.setString(SettingKey::AudioName, QStringLiteral("Test Microphone"));
        seed.synchronize();
    }

    void cleanup()
    {
        if (m_running && m_running->state() != QProcess::NotRunning) {
            m_running->terminate();
            if (!m_running->waitForFinished(10000))
                m_running->kill();
        }
        m_running.reset();
    }

    void secondLaunchHandsOverAndEnds()
    {
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        verifyNoAlerts(m_running->processId());
        QFile store(storePath());
        QVERIFY(store.open(QIODevice::ReadOnly));
        const QByteArray storeBefore = store.readAll();
        store.close();

        QCOMPARE(launchAndWait(), 0);
        QCOMPARE(m_running->state(), QProcess::Running);
        // One copy: every client window on the desktop is the running copy's.
        for (const Desktop::Client &client : m_desktop.clients())
            QCOMPARE(qint64(client.pid), m_running->processId());
        QCOMPARE(m_desktop.shownWindows(m_running->processId()), sortedTitles());
        // The second launch read and wrote no settings.
        QVERIFY(store.open(QIODevice::ReadOnly));
        QCOMPARE(store.readAll(), storeBefore);
    }

    void closedWindowsComeBack_data()
    {
        QTest::addColumn<bool>("fromLauncher");
        QTest::newRow("launched again") << false;
        QTest::newRow("launcher action Show All Windows") << true;
    }

    void closedWindowsComeBack()
    {
        QFETCH(bool, fromLauncher);
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = m_running->processId();
        for (const Desktop::Client &client : m_desktop.clients()) {
            if (client.pid == pid)
                m_desktop.close(client.window);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), QStringList(), 10000);
        QCOMPARE(m_running->state(), QProcess::Running); // closing every window does not quit

        if (fromLauncher) {
            const QDBusMessage reply = callAction(LaunchAction::ShowAllWindows);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        } else {
            QCOMPARE(launchAndWait(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), sortedTitles(), 10000);
        // The VCR window in front, as the program's own Reopen command leaves it.
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.activeTitle().contains(QLatin1String("VCR Window")), 10000);
    }

    void quitEndsTheCopyWithItsSettingsSaved_data()
    {
        QTest::addColumn<bool>("fromLauncher");
        QTest::newRow("--quit") << false;
        QTest::newRow("launcher action Quit") << true;
    }

    void quitEndsTheCopyWithItsSettingsSaved()
    {
        QFETCH(bool, fromLauncher);
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!Preferences(storePath()).contains(SettingKey::VerticalSpeed));

        if (fromLauncher) {
            const QDBusMessage reply = callAction(LaunchAction::Quit);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        } else {
            QCOMPARE(launchAndWait({QStringLiteral("--quit")}), 0);
        }
        QVERIFY(m_running->waitForFinished(20000));
        QCOMPARE(m_running->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_running->exitCode(), 0);
        // Written only by the save at termination:
        const Preferences saved(storePath());
        QVERIFY(saved.contains(SettingKey::VerticalSpeed));
        QVERIFY(saved.contains(SettingKey::Font0));
        QCOMPARE(saved.integerForKey(SettingKey::VcrW), 426);
        QCOMPARE(saved.integerForKey(SettingKey::TeleH), 70);

        // With no copy running, --quit starts none.
        QCOMPARE(launchAndWait({QStringLiteral("--quit")}), 0);
        QVERIFY(m_desktop.clients().isEmpty());
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kAppId).value());
    }

    void simultaneousLaunchesLeaveOneCopy()
    {
        auto first = start();
        auto second = start();
        QVERIFY(first->waitForStarted() && second->waitForStarted());
        // One of them hands over and ends.
        QTRY_VERIFY_WITH_TIMEOUT(first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning,
                                 kStartTimeout);
        QProcess *ended = first->state() == QProcess::NotRunning ? first.get() : second.get();
        QProcess *running = ended == first.get() ? second.get() : first.get();
        QCOMPARE(ended->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(running->processId()), sortedTitles(), kStartTimeout);
        QCOMPARE(running->state(), QProcess::Running);
        verifyNoAlerts(running->processId());
        m_running = ended == first.get() ? std::move(second) : std::move(first);
    }

    // The desktop file is D-Bus activatable: a launcher calls the name, and
    // the bus starts the program from the service file that is installed.
    void theBusStartsTheProgram()
    {
        QTemporaryDir busDir;
        const QString address = QStringLiteral("unix:path=") + busDir.filePath(QStringLiteral("bus"));
        QFile config(busDir.filePath(QStringLiteral("session.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>%1</listen>"
                                    "<servicedir>%2</servicedir>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(address, QStringLiteral(DBUS_SERVICE_DIR))
                         .toUtf8());
        config.close();

        // The bus hands its own environment to what it starts.
        QProcessEnvironment busEnvironment = m_environment;
        busEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        QProcess bus;
        bus.setProcessEnvironment(busEnvironment);
        bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config.fileName()});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY(QFile::exists(busDir.filePath(QStringLiteral("bus"))));
        QDBusConnection launcher = QDBusConnection::connectToBus(address, QStringLiteral("launcher"));
        QVERIFY(launcher.isConnected());

        QDBusMessage activate = QDBusMessage::createMethodCall(kAppId, kObjectPath, QStringLiteral("org.freedesktop.Application"),
                                                               QStringLiteral("Activate"));
        activate << QVariantMap();
        const QDBusMessage reply = launcher.call(activate, QDBus::Block, kStartTimeout);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        const qint64 pid = launcher.interface()->servicePid(kAppId).value();
        QVERIFY(pid > 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), sortedTitles(), kStartTimeout);

        QDBusMessage quit = QDBusMessage::createMethodCall(kAppId, kObjectPath, QStringLiteral("org.freedesktop.Application"),
                                                           QStringLiteral("ActivateAction"));
        quit << LaunchAction::Quit << QVariant::fromValue(QVariantList()) << QVariantMap();
        QCOMPARE(launcher.call(quit, QDBus::Block, 20000).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(!launcher.interface()->isServiceRegistered(kAppId).value(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.clients().isEmpty(), 20000);
        QVERIFY(Preferences(storePath()).contains(SettingKey::VerticalSpeed));

        QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
        bus.terminate();
        bus.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestProgramInstance)
#include "test_program_instance.moc"
