// Which platform the program asks Qt for: XWayland in a Wayland session
// where the user chose none and an X display is there, else Qt's own choice.
#include "platform/session_platform.h"

#include <QTest>

// Checks how the Qt platform is chosen and handed over: platformForSession turns an environment
// and an argument list into a platform name, and ApplicationArguments puts that name on the
// command line. Each test slot has a partner ending in _data, whose rows Qt Test feeds to it one
// at a time and which it fetches by column name. The environments are written out in the rows, not
// taken from the running desktop. An empty name means that Qt decides for itself.
class TestSessionPlatform : public QObject
{
    Q_OBJECT

private slots:
    void waylandSessionsRunThroughXWayland_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        const QStringList program{QStringLiteral("vellicue-pro")};
        const QStringList wayland{"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland", "DISPLAY=:0"};
        QTest::newRow("X11 session") << QStringList{"XDG_SESSION_TYPE=x11", "DISPLAY=:0"} << program << QString();
        QTest::newRow("Wayland session with XWayland") << wayland << program << QStringLiteral("xcb");
        QTest::newRow("Wayland display alone")
            << QStringList{"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:1"} << program << QStringLiteral("xcb");
        QTest::newRow("session type alone")
            << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:0"} << program << QStringLiteral("xcb");
        // Without DISPLAY there is no X server for xcb to connect to, so the name stays empty.
        QTest::newRow("Wayland without X display")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"} << program << QString();
        QTest::newRow("user chose wayland") << wayland + QStringList{"QT_QPA_PLATFORM=wayland"} << program << QString();
        QTest::newRow("user chose a list")
            << wayland + QStringList{"QT_QPA_PLATFORM=wayland;xcb"} << program << QString();
        // A variable that is set but empty counts as no choice, so the result is the same as if it
        // were missing.
        QTest::newRow("empty QT_QPA_PLATFORM chooses nothing")
            << wayland + QStringList{"QT_QPA_PLATFORM="} << program << QStringLiteral("xcb");
        QTest::newRow("-platform argument") << wayland << program + QStringList{"-platform", "wayland"} << QString();
        QTest::newRow("--platform argument") << wayland << program + QStringList{"--platform", "wayland"} << QString();
        QTest::newRow("a file argument chooses nothing")
            << wayland << program + QStringList{"platform.txt"} << QStringLiteral("xcb");
        QTest::newRow("no display at all") << QStringList{} << program << QString();
    }

    void waylandSessionsRunThroughXWayland()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QProcessEnvironment session;
        // The name is the part before the first equals sign and the value is all the rest, so
        // "QT_QPA_PLATFORM=" gives an empty value.
        for (const QString &entry : environment)
            session.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        QCOMPARE(platformForSession(session, arguments), platform);
    }

    void theChoiceReachesQtOnTheCommandLine_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QList<QByteArray>>("expected");
        // Options end at "--" by convention, so the inserted pair has to come before it and
        // "-script.txt" remains a file name.
        QTest::newRow("xcb chosen") << QStringLiteral("xcb")
                                    << QList<QByteArray>{"vellicue-pro", "-platform", "xcb", "--", "-script.txt"};
        QTest::newRow("nothing chosen") << QString() << QList<QByteArray>{"vellicue-pro", "--", "-script.txt"};
    }

    void theChoiceReachesQtOnTheCommandLine()
    {
        QFETCH(QString, platform);
        QFETCH(QList<QByteArray>, expected);
        QByteArray program("vellicue-pro"), separator("--"), file("-script.txt");
        // The byte arrays own these buffers and must outlive the arguments object; the closing
        // null is not counted in the 3.
        char *argv[] = {program.data(), separator.data(), file.data(), nullptr};
        ApplicationArguments arguments(3, argv, platform);
        QCOMPARE(arguments.argc(), int(expected.size()));
        for (int i = 0; i < arguments.argc(); ++i)
            QCOMPARE(QByteArray(arguments.argv()[i]), expected.at(i));
        QCOMPARE(arguments.argv()[arguments.argc()], nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSessionPlatform)
#include "test_session_platform.moc"
