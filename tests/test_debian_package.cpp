// The Debian package as a machine receives it: made by cpack from this
// build, unpacked into a folder of its own, its files, desktop metadata and
// declared dependencies checked, and the installed program started there
// on a session bus of the suite's own (dbus-run-session).
#include "support/own_copy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kAppId = QStringLiteral("org.vellicue.VellicuePro");

struct Finished {
    int exitCode = -1;
    QString output; // standard output and error together
};

Finished run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Finished finished;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        finished.output = program + QStringLiteral(": ") + process.errorString();
        return finished;
    }
    finished.exitCode = process.exitCode();
    finished.output = QString::fromLocal8Bit(process.readAll());
    return finished;
}

// The package names of a relationship field such as Depends: alternatives
// and version constraints dropped ("a (>= 1) | b, c" names a, b and c).
QSet<QString> packagesNamedIn(const QString &field)
{
    QSet<QString> names;
    static const QRegularExpression separator(QStringLiteral("[,|]"));
    for (const QString &part : field.split(separator, Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

// The second column of tools/debian-packages.txt, by package.
QHash<QString, QString> packageListRoles()
{
    QHash<QString, QString> roles;
    QFile list(QStringLiteral(PACKAGE_LIST));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return roles;
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (columns.size() > 1)
            roles.insert(columns.at(0), columns.at(1));
    }
    return roles;
}

} // namespace

class TestDebianPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_root;                    // where the package was unpacked
    QHash<QString, QString> m_control; // its control fields

    QString installed(const QString &path) const { return m_root + QLatin1Char('/') + path; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        const Finished made = run(QStringLiteral(CPACK),
                                  {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), m_work.path(),
                                   QStringLiteral("--config"), QStringLiteral(BUILD_DIR "/CPackConfig.cmake")},
                                  QStringLiteral(BUILD_DIR));
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));

        const Finished architecture = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        QCOMPARE(architecture.exitCode, 0);
        const QString expectedName =
            QStringLiteral("vellicue-pro_" PACKAGE_VERSION "_%1.deb").arg(architecture.output.trimmed());
        QCOMPARE(QDir(m_work.path()).entryList({QStringLiteral("*.deb")}, QDir::Files), QStringList{expectedName});
        const QString package = m_work.filePath(expectedName);

        m_root = m_work.filePath(QStringLiteral("root"));
        const Finished unpacked = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), package, m_root});
        QVERIFY2(unpacked.exitCode == 0, qPrintable(unpacked.output));

        const Finished fields = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), package});
        QVERIFY2(fields.exitCode == 0, qPrintable(fields.output));
        for (const QString &line : fields.output.split(QLatin1Char('\n'))) {
            const qsizetype colon = line.indexOf(QLatin1String(": "));
            if (colon > 0 && !line.at(0).isSpace())
                m_control.insert(line.left(colon), line.mid(colon + 2).trimmed());
        }
        QCOMPARE(m_control.value(QStringLiteral("Package")), QStringLiteral("vellicue-pro"));
        QCOMPARE(m_control.value(QStringLiteral("Version")), QStringLiteral(PACKAGE_VERSION));
        QCOMPARE(m_control.value(QStringLiteral("Architecture")), architecture.output.trimmed());
    }

    // The program, its tools and the desktop's files, each in its XDG place;
    // nothing the tests or benchmarks use.
    void installsTheProgramAndItsDesktopFiles()
    {
        const QStringList expected{
            QStringLiteral("usr/bin/vellicue-capture"),
            QStringLiteral("usr/bin/vellicue-follow"),
            QStringLiteral("usr/bin/vellicue-pro"),
            QStringLiteral("usr/bin/vellicue-read"),
            QStringLiteral("usr/share/applications/org.vellicue.VellicuePro.desktop"),
            QStringLiteral("usr/share/dbus-1/services/org.vellicue.VellicuePro.service"),
            QStringLiteral("usr/share/icons/hicolor/128x128/apps/org.vellicue.VellicuePro.png"),
            QStringLiteral("usr/share/icons/hicolor/256x256/apps/org.vellicue.VellicuePro.png"),
            QStringLiteral("usr/share/icons/hicolor/48x48/apps/org.vellicue.VellicuePro.png"),
            QStringLiteral("usr/share/icons/hicolor/scalable/apps/org.vellicue.VellicuePro.svg"),
            QStringLiteral("usr/share/metainfo/org.vellicue.VellicuePro.metainfo.xml"),
        };
        QStringList files;
        QDirIterator it(m_root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(m_root).relativeFilePath(it.next()));
        files.sort();
        QCOMPARE(files, expected);

        for (const QString &file : files) {
            const bool program = file.startsWith(QLatin1String("usr/bin/"));
            QVERIFY2(
                QFileInfo(installed(file)).isExecutable() == program,
                qPrintable(file + (program ? QStringLiteral(" cannot be run") : QStringLiteral(" is executable"))));
        }
    }

    void desktopFilesValidate_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop entry") << QStringLiteral("desktop-file-validate")
                                       << QStringList{QStringLiteral(
                                              "usr/share/applications/org.vellicue.VellicuePro.desktop")};
        // The metainfo file, and what it names in the tree: its desktop entry.
        QTest::newRow("AppStream metadata")
            << QStringLiteral("appstreamcli")
            << QStringList{QStringLiteral("validate-tree"), QStringLiteral("--no-net"), QStringLiteral(".")};
    }

    void desktopFilesValidate()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        const Finished validated = run(program, arguments, m_root);
        QVERIFY2(validated.exitCode == 0, qPrintable(validated.output));
        // desktop-file-validate exits 0 on warnings; it prints only problems.
        if (program == QLatin1String("desktop-file-validate"))
            QVERIFY2(validated.output.trimmed().isEmpty(), qPrintable(validated.output));
    }

    // The session bus starts the program where the package put it, not
    // where cpack staged it.
    void busServiceStartsTheInstalledProgram()
    {
        QFile service(installed(QStringLiteral("usr/share/dbus-1/services/org.vellicue.VellicuePro.service")));
        QVERIFY(service.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(service.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(QStringLiteral("Name=") + kAppId), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(lines.contains(QStringLiteral("Exec=/usr/bin/vellicue-pro")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    }

    // What the package list marks, and the libraries the binaries link
    // (found by dpkg-shlibdeps), each in its field.
    void declaresWhatTheProgramNeeds_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("field");
        const QHash<QString, QString> roles = packageListRoles();
        QVERIFY(roles.values().contains(QStringLiteral("depends")));
        for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
            const QString field =
                it.value() == QLatin1String("depends") ? QStringLiteral("Depends") : QStringLiteral("Recommends");
            QTest::newRow(qPrintable(it.key())) << it.key() << field;
        }
        for (const char *library :
             {"libqt6widgets6", "libqt6dbus6", "libgstreamer1.0-0", "libgstreamer-plugins-base1.0-0",
              "libpocketsphinx3", "libpoppler-qt6-3", "libquazip1-qt6-1", "libuchardet0", "libgumbo1"})
            QTest::newRow(library) << QString::fromLatin1(library) << QStringLiteral("Depends");
    }

    void declaresWhatTheProgramNeeds()
    {
        QFETCH(QString, package);
        QFETCH(QString, field);
        QVERIFY2(packagesNamedIn(m_control.value(field)).contains(package),
                 qPrintable(QStringLiteral("%1: %2").arg(field, m_control.value(field))));
    }

    // Every dependency is a package that runs the program, not one that
    // builds it, and one that this machine, which built and tested it, has.
    void dependsOnInstalledRuntimePackages()
    {
        const QSet<QString> named = packagesNamedIn(m_control.value(QStringLiteral("Depends")))
                                    + packagesNamedIn(m_control.value(QStringLiteral("Recommends")));
        QStringList packages(named.cbegin(), named.cend());
        packages.sort();
        for (const QString &package : packages)
            QVERIFY2(!package.endsWith(QLatin1String("-dev")),
                     qPrintable(package + QStringLiteral(" builds, it does not run")));
        QStringList query{QStringLiteral("--show"), QStringLiteral("--showformat=${Package} ${db:Status-Abbrev}\\n")};
        const Finished status = run(QStringLiteral("dpkg-query"), query + packages);
        QStringList notInstalled = packages;
        for (const QString &line : status.output.split(QLatin1Char('\n'))) {
            if (line.section(QLatin1Char(' '), 1).trimmed() == QLatin1String("ii"))
                notInstalled.removeAll(line.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0));
        }
        QVERIFY2(notInstalled.isEmpty(),
                 qPrintable(QStringLiteral("not installed here: ") + notInstalled.join(QLatin1String(", "))));
    }

    // The installed program runs from its own files, with no library of the
    // build, and its termination steps save the settings where
    // XDG_CONFIG_HOME says. (A later launch's --quit would wait behind the
    // launch's own alerts, which a machine without a camera always shows.)
    void installedProgramStartsAndQuits()
    {
        QTemporaryDir config;
        QTemporaryDir runtime;
        QProcessEnvironment environment = ownCopyEnvironment(config.path(), runtime.path());
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        QProcess program;
        program.setProcessEnvironment(environment);
        endFirstRunWhileLaunching(program, installed(QStringLiteral("usr/bin/vellicue-pro")),
                                  config.filePath(QStringLiteral("vellicue/vellicue-pro.conf")), SIGTERM);
    }
};

QTEST_GUILESS_MAIN(TestDebianPackage)
#include "test_debian_package.moc"
