// What the desktop knows the real program's windows by, read with xprop as a
// task bar or window list reads them, on a desktop of the suite's own
// (desktop-session.sh: Xvfb, openbox, a private session bus): every title is
// the program's own with nothing added to it, and every window carries the
// window class that the desktop file names.
#include "support/program_desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kStartTimeout = 30000;

// A string as xprop prints it between quotes: backslash escapes, octal for
// bytes it does not print.
QString unescaped(const QString &printed)
{
    const QByteArray in = printed.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) != '\\' || i + 1 == in.size()) {
            out.append(in.at(i));
        } else if (i + 3 < in.size() && QByteArray("01234567").contains(in.at(i + 1))) {
            out.append(char(in.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
        } else {
            out.append(in.at(++i));
        }
    }
    return QString::fromUtf8(out);
}

// The strings of a window's property, as xprop reads them from the X server.
QStringList xpropStrings(xcb_window_t window, const char *property)
{
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xprop.setProcessEnvironment(environment);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(property)});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return {};
    // "…" with \" and \\ inside (moc reads no raw strings).
    static const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList values;
    for (auto match = quoted.globalMatch(QString::fromUtf8(xprop.readAllStandardOutput())); match.hasNext();)
        values.append(unescaped(match.next().captured(1)));
    return values;
}

// A key of the desktop file's main group.
QString desktopEntryValue(const QString &key)
{
    QFile file(QStringLiteral(DESKTOP_ENTRY));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')) && line != QLatin1String("[Desktop Entry]"))
            break;
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

} // namespace

class TestWindowIdentity : public QObject
{
    Q_OBJECT

    XDesktop m_desktop;

    // The titles (_NET_WM_NAME) of the program's windows on screen, sorted,
    // and each window's class.
    QStringList shownTitles(qint64 pid, QList<QStringList> *classes = nullptr)
    {
        QStringList titles;
        for (const XDesktop::Client &client : m_desktop.clients()) {
            if (client.pid != pid || !client.viewable)
                continue;
            titles.append(xpropStrings(client.window, "_NET_WM_NAME").value(0));
            if (classes)
                classes->append(xpropStrings(client.window, "WM_CLASS"));
        }
        titles.sort();
        return titles;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: run through tests/support/desktop-session.sh");
        QVERIFY(m_desktop.isConnected());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty(), "xprop (x11-utils) missing");
    }

    void titlesAreTheProgramsOwnAndTheClassIsTheDesktopFiles()
    {
        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("recordings")));
        // A later run at the first run's frames (the drawers closed behind
        // the VCR window) whose devices are not there: the hardware alert
        // stands over the VCR window.
        seedLaterRun(config.filePath(QStringLiteral("vellicue/vellicue-pro.conf")),
                     config.filePath(QStringLiteral("recordings")),
                     {{100, 420, 426, 364}, {530, 205, 800, 306}, {100, 130, 1230, 70}});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VELLICUE_BINARY), {});
        QVERIFY(program.waitForStarted());

        QStringList expected{QStringLiteral("Vellicue Pro v%1.%2  |  VCR Window")
                                 .arg(QStringLiteral(VELLICUE_SHORT_VERSION), QStringLiteral(VELLICUE_BUILD_NUMBER)),
                             QStringLiteral("Document Window"), QStringLiteral("Teleprompter"),
                             QStringLiteral("Vellicue Pro")};
        expected.sort();
        // Each look runs xprop: waited for by the clock, not by tries.
        QVERIFY2(QTest::qWaitFor([&] { return shownTitles(program.processId()) == expected; }, kStartTimeout),
                 qPrintable(QStringLiteral("shown: ") + shownTitles(program.processId()).join(QStringLiteral(" | "))));

        const QString windowClass = desktopEntryValue(QStringLiteral("StartupWMClass"));
        QVERIFY(!windowClass.isEmpty());
        QList<QStringList> classes;
        shownTitles(program.processId(), &classes);
        QCOMPARE(classes.size(), expected.size());
        for (const QStringList &instanceAndClass : classes)
            QCOMPARE(instanceAndClass,
                     QStringList({QFileInfo(QStringLiteral(VELLICUE_BINARY)).fileName(), windowClass}));

        program.terminate();
        if (!program.waitForFinished(20000))
            program.kill();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_GUILESS_MAIN(TestWindowIdentity)
#include "test_window_identity.moc"
