// Shortcuts bound through a desktop portal of the suite's own, on a real,
// private session bus.
#include "platform/desktop_portal.h"
#include "platform/global_shortcuts.h"
#include "support/portal_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// The expected strings further down spell these ids and triggers out again, as in
// "start=CTRL+ALT+space", and the portal lines name the ids, so a change here has to be made there
// too.
const QList<GlobalShortcut> kWanted{{"start", "Start or stop the prompter", "CTRL+ALT+space"},
                                    {"faster", "Scroll faster", "CTRL+ALT+Up"}};

// What the desktop bound, as "id=trigger".
QStringList boundText(const GlobalShortcuts &shortcuts)
{
    QStringList text;
    for (const BoundShortcut &shortcut : shortcuts.bound())
        text << shortcut.id + u'=' + shortcut.trigger;
    return text;
}

} // namespace

// One private bus serves the whole suite, while the portal on it is started anew, or stopped, by
// each row. Every GlobalShortcuts gets a connection of its own, so several of them in one test
// stand for separate runs of the program.
class TestGlobalShortcuts : public QObject
{
    Q_OBJECT

    PortalBus m_bus;

    // BindCount or OpenSessions as the fake portal counts them.
    uint portalCount(const QString &property)
    {
        // The count is asked for in a blocking call on the bus helper's own connection, not on
        // that of the shortcuts under test, so it can still be read after one of those has been
        // destroyed.
        QDBusMessage get =
            QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << property;
        const QDBusMessage reply = m_bus.connection().call(get);
        // Properties.Get wraps its value in a D-Bus variant, so the number has to be unpacked
        // twice. A reply without such a variant reads as 0.
        return reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
    }

private slots:
    void initTestCase() { QVERIFY2(m_bus.start(), "dbus-daemon did not start"); }
    void cleanupTestCase() { m_bus.stop(); }

    void unavailableOnce_data()
    {
        QTest::addColumn<bool>("onBus");
        QTest::addColumn<QStringList>("portalArguments"); // empty: no portal
        QTest::addColumn<QString>("reason");
        QTest::newRow("no session bus") << false << QStringList{} << "no session bus";
        QTest::newRow("no portal") << true << QStringList{} << "no desktop portal";
        QTest::newRow("portal without shortcuts") << true << QStringList{"0"} << "offers no global shortcuts";
        QTest::newRow("refusing portal") << true << QStringList{"--refuse-shortcuts"} << "refused CreateSession";
        QTest::newRow("silent portal") << true << QStringList{"--silent-shortcuts"} << "did not answer CreateSession";
    }

    void unavailableOnce()
    {
        QFETCH(bool, onBus);
        QFETCH(QStringList, portalArguments);
        QFETCH(QString, reason);
        // The bus outlives the rows, and so would a portal started by an earlier one: a row
        // without arguments must stop it to be sure that nobody answers.
        if (portalArguments.isEmpty())
            m_bus.stopPortal();
        else
            QVERIFY(m_bus.startPortal(portalArguments));

        // A QDBusConnection made from a name that was never connected is a valid object that is
        // not connected, which is how the row without a session bus is played.
        GlobalShortcuts shortcuts(onBus ? m_bus.newConnection() : QDBusConnection(QStringLiteral("never-connected")));
        // Half a second keeps the silent portal's row well inside the 5 seconds QTRY_COMPARE waits
        // by default.
        shortcuts.setTimeout(500);
        QSignalSpy unavailable(&shortcuts, &GlobalShortcuts::unavailable);
        QSignalSpy ready(&shortcuts, &GlobalShortcuts::ready);
        QElapsedTimer clock;
        clock.start();
        shortcuts.registerShortcuts(kWanted);
        // The bound lies below the 500 ms timeout: a call that blocked until the silent portal was
        // given up would take at least 500 ms and fail here.
        QVERIFY2(clock.elapsed() < 400, "registerShortcuts waited for the portal");
        // The failure has to arrive through the event loop, even with no bus at all, so a caller
        // that connects after registering still hears of it.
        QCOMPARE(unavailable.count(), 0);

        QTRY_COMPARE(unavailable.count(), 1);
        QVERIFY2(unavailable.at(0).at(0).toString().contains(reason), qPrintable(unavailable.at(0).at(0).toString()));
        QCOMPARE(ready.count(), 0);
        QVERIFY(!shortcuts.isActive());
        // The session comes before the binding, so after a refused CreateSession the portal must
        // not have seen a BindShortcuts.
        if (portalArguments.contains("--refuse-shortcuts"))
            QCOMPARE(portalCount("BindCount"), 0u);
    }

    void bindsOnceAcrossRuns_data()
    {
        QTest::addColumn<QStringList>("portalArguments");
        QTest::newRow("portal following handle_token") << QStringList{"--shortcuts"};
        QTest::newRow("older portal with request paths of its own")
            << QStringList{"--shortcuts", "--own-request-paths"};
    }

    void bindsOnceAcrossRuns()
    {
        QFETCH(QStringList, portalArguments);
        QVERIFY(m_bus.startPortal(portalArguments));

        // Held by pointer because the test destroys this run halfway, while the later ones are
        // still registered.
        auto first = std::make_unique<GlobalShortcuts>(m_bus.newConnection());
        QSignalSpy firstReady(first.get(), &GlobalShortcuts::ready);
        first->registerShortcuts(kWanted);
        QTRY_COMPARE(firstReady.count(), 1);
        QVERIFY(first->isActive());
        QCOMPARE(portalCount("BindCount"), 1u);
        // Asking again while registered opens no second session.
        first->registerShortcuts(kWanted);

        // A later run finds its shortcuts bound and asks for nothing.
        GlobalShortcuts later(m_bus.newConnection());
        QSignalSpy laterReady(&later, &GlobalShortcuts::ready);
        later.registerShortcuts(kWanted);
        QTRY_COMPARE(laterReady.count(), 1);
        QVERIFY(later.isActive());
        // Still 1, the count left by the first run: the later run became ready from the portal's
        // listing, without a BindShortcuts of its own.
        QCOMPARE(portalCount("BindCount"), 1u);
        // What the listing said is bound, with the desktop's triggers.
        QCOMPARE(boundText(later), boundText(*first));
        QCOMPARE(boundText(later), (QStringList{"start=CTRL+ALT+space", "faster=CTRL+ALT+Up"}));
        // One session for the first run and one for the later run. A third would mean that the
        // repeated registerShortcuts above had opened another.
        QCOMPARE(portalCount("OpenSessions"), 2u);

        // A run that wants one more shortcut binds again.
        GlobalShortcuts grown(m_bus.newConnection());
        QSignalSpy grownReady(&grown, &GlobalShortcuts::ready);
        // The portal has two of these three bound, so the listing does not cover the request and
        // the bind count goes from 1 to 2.
        grown.registerShortcuts(kWanted + QList<GlobalShortcut>{{"slower", "Scroll slower", "CTRL+ALT+Down"}});
        QTRY_COMPARE(grownReady.count(), 1);
        QCOMPARE(portalCount("BindCount"), 2u);

        // Going away closes the session.
        first.reset();
        // Three sessions were open, for first, later and grown, and destroying the first leaves
        // two. The close travels over the bus, hence the retrying comparison.
        QTRY_COMPARE(portalCount("OpenSessions"), 2u);
        QCOMPARE(firstReady.count(), 1);
    }

    // A portal answers BindShortcuts with success and lists what it bound:
    // everything, some of it, or nothing at all.
    void boundAsTheAnswerLists_data()
    {
        QTest::addColumn<QStringList>("portalArguments");
        QTest::addColumn<QStringList>("bound");
        QTest::newRow("all bound") << QStringList{"--shortcuts"}
                                   << QStringList{"start=CTRL+ALT+space", "faster=CTRL+ALT+Up"};
        QTest::newRow("some bound") << QStringList{"--shortcuts", "--bind-only", "faster"}
                                    << QStringList{"faster=CTRL+ALT+Up"};
        // An empty answer with success is still a success: ready is expected, not unavailable, and
        // bound() is empty.
        QTest::newRow("none bound, with success") << QStringList{"--shortcuts", "--bind-none"} << QStringList{};
    }

    void boundAsTheAnswerLists()
    {
        QFETCH(QStringList, portalArguments);
        QFETCH(QStringList, bound);
        QVERIFY(m_bus.startPortal(portalArguments));
        GlobalShortcuts shortcuts(m_bus.newConnection());
        QSignalSpy ready(&shortcuts, &GlobalShortcuts::ready);
        QSignalSpy unavailable(&shortcuts, &GlobalShortcuts::unavailable);
        shortcuts.registerShortcuts(kWanted);
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(unavailable.count(), 0);
        QCOMPARE(boundText(shortcuts), bound);
        QCOMPARE(portalCount("BindCount"), 1u);

        // Given a key later in the desktop's settings: the change arrives,
        // and what else was bound stays.
        QSignalSpy changed(&shortcuts, &GlobalShortcuts::boundChanged);
        m_bus.tellPortal("rebind start Ctrl+Alt+S");
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(shortcuts.bound().constFirst().id, QStringLiteral("start"));
        QCOMPARE(shortcuts.bound().constFirst().trigger, QStringLiteral("Ctrl+Alt+S"));
        // The rebound shortcut replaces its old entry or joins the list: all bound stays at 2,
        // "faster" alone grows to 2, and none grows to 1. In each case "start" has to come first.
        QCOMPARE(shortcuts.bound().size(), qsizetype(bound.contains("faster=CTRL+ALT+Up") ? 2 : 1));
    }

    void activatesOurShortcutsOnly_data()
    {
        QTest::addColumn<QByteArrayList>("portalLines");
        QTest::addColumn<QStringList>("activated");
        QTest::newRow("our shortcut") << QByteArrayList{"activate start"} << QStringList{"start"};
        QTest::newRow("a shortcut we did not ask for")
            << QByteArrayList{"activate stranger", "activate faster"} << QStringList{"faster"};
        QTest::newRow("another session's shortcut")
            << QByteArrayList{"activate-other start", "activate faster"} << QStringList{"faster"};
    }

    void activatesOurShortcutsOnly()
    {
        QFETCH(QByteArrayList, portalLines);
        QFETCH(QStringList, activated);
        QVERIFY(m_bus.startPortal({"--shortcuts"}));
        GlobalShortcuts shortcuts(m_bus.newConnection());
        QSignalSpy ready(&shortcuts, &GlobalShortcuts::ready);
        QSignalSpy activations(&shortcuts, &GlobalShortcuts::activated);
        shortcuts.registerShortcuts(kWanted);
        QTRY_COMPARE(ready.count(), 1);

        // The portal's signals arrive in order: what should be ignored comes
        // before the last line, which should not.
        for (const QByteArray &line : portalLines)
            m_bus.tellPortal(line);
        // The count alone could be met by the wrong signal: if "stranger" came through first, one
        // activation would be there as expected. The comparison of ids below tells the two apart.
        QTRY_COMPARE(activations.count(), activated.count());
        QStringList ids;
        for (const QList<QVariant> &activation : activations)
            ids << activation.at(0).toString();
        QCOMPARE(ids, activated);
    }
};

QTEST_MAIN(TestGlobalShortcuts)
#include "test_global_shortcuts.moc"
