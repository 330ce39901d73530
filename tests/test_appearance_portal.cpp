// The appearance read from a desktop portal on a real, private session bus.
#include "app/app_delegate.h"
#include "chrome/appearance_state.h"
#include "document/my_doc_view.h"
#include "platform/appearance_source.h"
#include "support/controller_fixture.h"
#include "support/portal_bus.h"

#include <QDBusConnection>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

// The cases share one bus for the whole run. Each first starts or stops the portal as it needs, so
// none relies on what the case before it left.
class TestAppearancePortal : public QObject
{
    Q_OBJECT

    PortalBus m_bus;

    QDBusConnection connection() { return m_bus.connection(); }
    bool startPortal(const QStringList &arguments) { return m_bus.startPortal(arguments); }
    void stopPortal() { m_bus.stopPortal(); }
    void switchPortalTo(uint scheme) { m_bus.tellPortal(QByteArray::number(scheme)); }

private slots:
    // When this fails, Qt Test runs none of the cases.
    void initTestCase() { QVERIFY2(m_bus.start(), "dbus-daemon did not start"); }
    void cleanupTestCase() { m_bus.stop(); }

    void readsTheColourScheme_data()
    {
        // The first argument is the scheme the portal starts with. Only 1 reads as dark; 0 and 2
        // are both light.
        QTest::addColumn<QStringList>("portalArguments");
        QTest::addColumn<bool>("dark");
        QTest::newRow("prefer dark") << QStringList{"1"} << true;
        QTest::newRow("no preference") << QStringList{"0"} << false;
        QTest::newRow("prefer light") << QStringList{"2"} << false;
        QTest::newRow("older portal, prefer dark") << QStringList{"1", "--read-only"} << true;
        QTest::newRow("older portal, prefer light") << QStringList{"2", "--read-only"} << false;
    }

    void readsTheColourScheme()
    {
        QFETCH(QStringList, portalArguments);
        QFETCH(bool, dark);
        QVERIFY(startPortal(portalArguments));
        PortalAppearance appearance(connection());
        QCOMPARE(appearance.prefersDark(), dark);
    }

    void noPortalOrNoBusIsLight()
    {
        // Here the bus still runs but has no portal on it. The second half goes further: no
        // connection was ever opened under that name, so there is no bus to ask.
        stopPortal();
        PortalAppearance withoutPortal(connection());
        QVERIFY(!withoutPortal.prefersDark());
        PortalAppearance withoutBus(QDBusConnection(QStringLiteral("never-connected")));
        QVERIFY(!withoutBus.prefersDark());
    }

    void theControllerFollowsThePortal()
    {
        QVERIFY(startPortal({"0"}));
        Platform desktop;
        desktop.appearance = std::make_unique<PortalAppearance>(connection());
        ControllerFixture f({}, {}, std::move(desktop));
        AppDelegate &c = *f.controller;
        // The platform was moved into the fixture, so the source is reached there and no longer
        // through desktop.
        QSignalSpy changes(f.test.platform.appearance.get(), &AppearanceSource::changed);

        const QColor tungsten = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
        const QColor mercury = QColor::fromRgbF(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f);
        QVERIFY(!c.dark);
        // From the starting 0, each step crosses between light and dark: 1 dark, 2 light, 1 dark,
        // 0 light. That is why each must bring exactly one change; a step from 2 to 0 would stay
        // light.
        for (uint scheme : {1u, 2u, 1u, 0u}) {
            const int before = int(changes.count());
            switchPortalTo(scheme);
            // The switch arrives over D-Bus, so the count is awaited. The comparisons after it do
            // not wait: the controller must have taken on the new look by the time the signal is
            // counted.
            QTRY_COMPARE(int(changes.count()), before + 1);
            const bool dark = scheme == 1;
            QCOMPARE(c.dark, dark);
            QCOMPARE(c.VCRWindow->palette().color(QPalette::Window), dark ? tungsten : mercury);
            QCOMPARE(c.textWindow->palette().color(QPalette::Window), dark ? tungsten : mercury);
            QCOMPARE(c.documentView->palette().color(QPalette::Base), dark ? tungsten : mercury);
            QCOMPARE(c.documentView->dark, dark);
            QCOMPARE(f.appearance().statusItemImageName,
                     dark ? QStringLiteral("777-22-W") : QStringLiteral("777-22-B"));
        }
    }
};

QTEST_MAIN(TestAppearancePortal)
#include "test_appearance_portal.moc"
