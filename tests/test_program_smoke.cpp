// The real program on the offscreen platform: it starts, and SIGTERM or
// SIGINT runs the termination steps, which save the settings, also when the
// signal comes while the launch still reads them.
#include "platform/preferences.h"
#include "support/own_copy.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// No session bus, and a runtime folder for its lock and socket alone.
QProcessEnvironment busLessEnvironment(const QTemporaryDir &config, const QTemporaryDir &runtime)
{
    QProcessEnvironment environment = ownCopyEnvironment(config.path(), runtime.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus")));
    return environment;
}

} // namespace

class TestProgramSmoke : public QObject
{
    Q_OBJECT

private slots:
    void terminationSignalSavesTheSettings_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void terminationSignalSavesTheSettings()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir config;
        const QString storePath = config.filePath(QStringLiteral("vellicue/vellicue-pro.conf"));
        {
            // A later run: loaded values must come back out of the save.
            Preferences seed(storePath);
            seed.setInteger(SettingKey::FirstTimeRunning, 1);
            seed.setFloat(SettingKey::Step, 73.0f);
            seed.setFloat(SettingKey::Smooth, 0.02f);
            seed.setFloat(SettingKey::Trans, 0.35f);
            seed.setInteger(SettingKey::TeleX, 40);
            seed.setInteger(SettingKey::TeleY, 60);
            seed.setInteger(SettingKey::TeleW, 640);
            seed.setInteger(SettingKey::TeleH, 80);
            seed.synchronize();
        }

        QProcess program;
        QTemporaryDir runtime;
        program.setProcessEnvironment(busLessEnvironment(config, runtime));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VELLICUE_BINARY), {});
        QVERIFY(program.waitForStarted());
        // The program is up once its event loop runs; give it time to get there.
        QVERIFY(!program.waitForFinished(2500));

        ::kill(pid_t(program.processId()), signalNumber);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        Preferences saved(storePath);
        QCOMPARE(saved.floatForKey(SettingKey::Step), 73.0f);
        QCOMPARE(saved.floatForKey(SettingKey::Smooth), 0.02f);
        QCOMPARE(saved.floatForKey(SettingKey::Trans), 0.35f);
        QCOMPARE(saved.integerForKey(SettingKey::TeleX), 40);
        QCOMPARE(saved.integerForKey(SettingKey::TeleY), 60);
        QCOMPARE(saved.integerForKey(SettingKey::TeleW), 640);
        QCOMPARE(saved.integerForKey(SettingKey::TeleH), 80);
        // Written only by the save at termination:
        QVERIFY(saved.contains(SettingKey::VerticalSpeed));
        QVERIFY(saved.contains(SettingKey::Font0));
        QVERIFY(saved.contains(SettingKey::VcrW));
        QVERIFY(!saved.contains(SettingKey::FontColor)); // none was loaded, none is written
    }

    // A signal that comes before the event loop runs, while a first run's
    // launch reads the settings, still ends the program with them saved.
    void terminationSignalDuringTheLaunch_data() { terminationSignalSavesTheSettings_data(); }

    void terminationSignalDuringTheLaunch()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir config;
        QTemporaryDir runtime;
        QProcess program;
        program.setProcessEnvironment(busLessEnvironment(config, runtime));
        endFirstRunWhileLaunching(program, QStringLiteral(VELLICUE_BINARY),
                                  config.filePath(QStringLiteral("vellicue/vellicue-pro.conf")), signalNumber);
    }
};

QTEST_GUILESS_MAIN(TestProgramSmoke)
#include "test_program_smoke.moc"
