// The real program started on a damaged settings file, on a desktop of its
// own (desktop-session.sh: Xvfb at 1920 x 1080, openbox, a private session
// bus) with a virtual camera and microphone, each launch under a limit on
// its address space so that a frame that makes it grow fails the case
// instead of exhausting the machine: its windows come up on the screen at
// least as large as their minimums, it answers and quits within a second,
// and it saves sane settings; an unreadable file, or a folder in its place,
// is set aside whole and the log says so once.
#include "app/settings_frames.h"
#include "platform/geometry.h"
#include "platform/preferences.h"
#include "support/program_desktop.h"
#include "support/x11_probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

namespace {

constexpr int kStartTimeout = 30000;
constexpr qint64 kQuitLimitMs = 1000;
const QRect kScreen(0, 0, 1920, 1080);
const QSize kDesktop = kScreen.size();

// The three windows in the settings' order, their keys and their frames in
// the store of a later run.
const FrameKeys kKeys[] = {kVcrFrameKeys, kDocFrameKeys, kTeleFrameKeys};
const QStringList kTitles{QStringLiteral("VCR Window"), QStringLiteral("Document Window"),
                          QStringLiteral("Teleprompter")};
const QList<QRect> kLaterFrames{{700, 300, 426, 364}, {200, 150, 800, 306}, {100, 900, 1230, 70}};

QList<QRect> firstRunFrames()
{
    QList<QRect> frames;
    for (const FrameKeys &keys : kKeys)
        frames.append(firstRunFrame(keys).toRect());
    return frames;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A figure of /proc/PID/status in bytes (VmPeak: the most address space
// the process has mapped; VmHWM: the most memory it has used).
qint64 statusBytes(qint64 pid, const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return -1;
}

// The stored values a case damages: key and text, or null text for a key
// the file lacks.
using Damage = QList<QPair<SettingKey, QString>>;

} // namespace

// What stands in the settings file's place: the store path and the saving
// folder of a later run.
using MakeStore = std::function<void(const QString &store, const QString &recordings)>;
Q_DECLARE_METATYPE(MakeStore)

class TestDamagedSettings : public QObject
{
    Q_OBJECT

    ProgramOnDesktop m_program{QStringLiteral(VELLICUE_BINARY)};
    XDesktop &m_desktop = m_program.desktop;
    std::unique_ptr<QProcess> m_running;

    // Every window of the program that can be seen: its three, and alerts
    // and panels.
    QList<XDesktop::Client> shownClients()
    {
        QList<XDesktop::Client> shown;
        for (const XDesktop::Client &client : m_desktop.clients()) {
            if (client.pid == m_running->processId() && client.viewable)
                shown.append(client);
        }
        return shown;
    }

    std::optional<XDesktop::Client> shownWindow(const QString &title)
    {
        for (const XDesktop::Client &client : shownClients()) {
            if (!client.dialog && client.title.endsWith(title))
                return client;
        }
        return std::nullopt;
    }

    // The three windows' whole frames as the X server has them, in the
    // settings' coordinates.
    QList<QRect> describedFrames()
    {
        QList<QRect> frames;
        for (const QString &title : kTitles) {
            const std::optional<XDesktop::Client> client = shownWindow(title);
            frames.append(client ? Geometry(kScreen).toDescribed(x11::serverFrame(client->window)).toRect() : QRect());
        }
        return frames;
    }

    static QString shown(const QList<QRect> &frames)
    {
        QStringList text;
        for (const QRect &frame : frames)
            text.append(
                QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
        return text.join(QStringLiteral("; "));
    }

    // The folder a case put in the settings file's place, as it was made.
    static void verifyTheUsersFolder(const QString &folder)
    {
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("mine")});
        QCOMPARE(contentsOf(folder + QStringLiteral("/mine")), QByteArray("the user's"));
    }

private slots:
    void initTestCase()
    {
        START_PROGRAM_SUITE(m_program);
        m_program.addressSpaceLimit = ADDRESS_SPACE_LIMIT;
    }

    void init() { QVERIFY(m_program.freshSettings()); }

    void cleanup() { endProgram(m_running); }

    void startsOnTheScreenAndQuits_data()
    {
        QTest::addColumn<MakeStore>("make");
        QTest::addColumn<bool>("laterRun");       // the launch asks nothing: a second launch is answered
        QTest::addColumn<QList<QRect>>("frames"); // the three windows come up at (described, as stored)
        // Empty: every window it shows lies wholly on the screen. Else the
        // frames where a window manager that keeps windows wholly on the
        // screen puts the three instead of at `frames`.
        QTest::addColumn<QList<QRect>>("heldFrames");
        QTest::addColumn<QString>("logged"); // what the one log line about the file says; empty: none
        QTest::addColumn<bool>("saved");     // the quit writes the settings to the file

        const auto laterRun = [](const Damage &damage) {
            return MakeStore([damage](const QString &store, const QString &recordings) {
                seedLaterRun(store, recordings, kLaterFrames);
                Preferences seeded(store);
                for (const auto &[key, text] : damage) {
                    if (text.isNull())
                        seeded.remove(key);
                    else
                        seeded.setString(key, text);
                }
                seeded.synchronize();
            });
        };
        // A later run whose damaged frames come up as the frames say.
        const auto framesRow = [&](const QString &name, const Damage &damage, const QList<QRect> &frames,
                                   const QList<QRect> &heldFrames = {}) {
            QTest::newRow(qPrintable(name)) << laterRun(damage) << true << frames << heldFrames << QString() << true;
        };
        // The later run's frames with one window's first-run frame.
        const auto withFirstRun = [](int window) {
            QList<QRect> frames = kLaterFrames;
            frames[window] = firstRunFrames().at(window);
            return frames;
        };
        const QString huge = QStringLiteral("2147483647");

        const char *const names[] = {"VCR", "document", "strip"};
        for (int w = 0; w < 3; ++w) {
            const FrameKeys &k = kKeys[w];
            framesRow(QStringLiteral("%1 width 2147483647").arg(names[w]), {{k.w, huge}}, withFirstRun(w));
            framesRow(QStringLiteral("%1 height 2147483647").arg(names[w]), {{k.h, huge}}, withFirstRun(w));
        }
        framesRow(QStringLiteral("document width 99999"), {{SettingKey::DocW, QStringLiteral("99999")}},
                  withFirstRun(1));
        Damage zero, negative;
        for (const FrameKeys &k : kKeys) {
            zero << qMakePair(k.w, QStringLiteral("0")) << qMakePair(k.h, QStringLiteral("0"));
            negative << qMakePair(k.w, QStringLiteral("-426")) << qMakePair(k.h, QStringLiteral("-1"));
        }
        framesRow(QStringLiteral("every frame of zero size"), zero, firstRunFrames());
        framesRow(QStringLiteral("every frame of negative size"), negative, firstRunFrames());
        framesRow(QStringLiteral("truncated in the strip's frame"),
                  {{SettingKey::TeleW, QStringLiteral("12")}, {SettingKey::TeleH, QString()}}, withFirstRun(2));
        // A monitor on the right and one below, both unplugged since.
        framesRow(QStringLiteral("on screens that are gone"),
                  {{SettingKey::VcrX, QStringLiteral("2500")},
                   {SettingKey::DocX, QStringLiteral("4000")},
                   {SettingKey::DocY, QStringLiteral("2000")},
                   {SettingKey::TeleY, QStringLiteral("-900")}},
                  {{1494, 300, 426, 364}, {1120, 774, 800, 306}, {100, 0, 1230, 70}});
        // Dragged half off the screen by the user: kept exactly, unless the
        // window manager brings windows it maps wholly onto the screen.
        framesRow(QStringLiteral("half off the screen"),
                  {{SettingKey::DocX, QStringLiteral("1520")}, {SettingKey::TeleY, QStringLiteral("-35")}},
                  {{700, 300, 426, 364}, {1520, 150, 800, 306}, {100, -35, 1230, 70}},
                  {{700, 300, 426, 364}, {1120, 150, 800, 306}, {100, 0, 1230, 70}});

        // Unreadable: a first run, or a later one from what could be read.
        const QString replaced = QStringLiteral("was unreadable and has been replaced");
        const MakeStore garbage = [](const QString &store, const QString &) {
            QByteArray bytes(8192, Qt::Uninitialized);
            QRandomGenerator random(7);
            for (char &byte : bytes)
                byte = char(random.bounded(256));
            writeFile(store, bytes);
        };
        QTest::newRow("binary garbage") << garbage << false << firstRunFrames() << QList<QRect>() << replaced << true;
        const MakeStore garbageBefore = [](const QString &store, const QString &recordings) {
            seedLaterRun(store, recordings, kLaterFrames);
            writeFile(store, QByteArray("\x01\x02\xfe[[[\n\xff=\n") + contentsOf(store));
        };
        QTest::newRow("garbage before a later run's settings")
            << garbageBefore << true << kLaterFrames << QList<QRect>() << replaced << true;
        const MakeStore directory = [](const QString &store, const QString &) {
            writeFile(store + QStringLiteral("/mine"), "the user's");
        };
        QTest::newRow("a directory in its place")
            << directory << false << firstRunFrames() << QList<QRect>()
            << replaced + QStringLiteral(" by a new one (it is a directory)") << true;
        // Every name it could be set aside under taken: it cannot be moved.
        const MakeStore fixedDirectory = [directory](const QString &store, const QString &recordings) {
            directory(store, recordings);
            writeFile(store + QStringLiteral(".unreadable"), "taken");
            for (int n = 2; n <= 100; ++n)
                writeFile(store + QStringLiteral(".unreadable-%1").arg(n), "taken");
        };
        QTest::newRow("a directory in its place that cannot be moved")
            << fixedDirectory << false << firstRunFrames() << QList<QRect>()
            << QStringLiteral("(it is a directory) and could not be set aside (every name beside it is taken): this "
                              "run's settings are kept in memory and not saved")
            << false;
    }

    void startsOnTheScreenAndQuits()
    {
        QFETCH(MakeStore, make);
        QFETCH(bool, laterRun);
        QFETCH(QList<QRect>, frames);
        QFETCH(QList<QRect>, heldFrames);
        QFETCH(QString, logged);
        QFETCH(bool, saved);

        make(m_program.storePath(), m_program.recordings());
        const QByteArray before = contentsOf(m_program.storePath());
        const bool folderInPlace = QFileInfo(m_program.storePath()).isDir();
        m_program.errorFile = QFileInfo(m_program.recordings()).dir().filePath(QStringLiteral("program.log"));
        m_running = m_program.start();
        QVERIFY(m_running->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(m_running->processId()), XDesktop::allThreeWindows(),
                                  kStartTimeout);

        // Where the program puts them, once the window manager has told it
        // their decorations. xfwm4 moves a window it maps partly off the
        // screen wholly onto it; openbox leaves it where the program put it.
        const bool heldByManager = !heldFrames.isEmpty() && m_desktop.windowManager() == QLatin1String("Xfwm4");
        if (heldByManager)
            frames = heldFrames;
        const bool wholly = heldFrames.isEmpty() || heldByManager;
        QTRY_COMPARE_WITH_TIMEOUT(shown(describedFrames()), shown(frames), 10000);
        for (int w = 0; w < 3; ++w) {
            const QRect outer = x11::serverFrame(shownWindow(kTitles.at(w))->window);
            QVERIFY2(outer.width() >= smallestFrame(kKeys[w]).width()
                         && outer.height() >= smallestFrame(kKeys[w]).height(),
                     qPrintable(kTitles.at(w)));
        }
        // Every window it shows, alerts and panels too.
        if (wholly) {
            for (const XDesktop::Client &client : shownClients()) {
                const QRect outer = x11::serverFrame(client.window);
                QVERIFY2(kScreen.contains(outer), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                                 .arg(client.title)
                                                                 .arg(outer.x())
                                                                 .arg(outer.y())
                                                                 .arg(outer.width())
                                                                 .arg(outer.height())));
            }
        }

        if (laterRun) {
            // Usable: it takes a later launch's request, and stays.
            auto again = m_program.start();
            QVERIFY(again->waitForFinished(kStartTimeout));
            QCOMPARE(again->exitCode(), 0);
            QCOMPARE(m_running->state(), QProcess::Running);
            QCOMPARE(m_desktop.shownWindows(m_running->processId()), XDesktop::allThreeWindows());
        }

        const qint64 pid = m_running->processId();
        qInfo("address space at most %lld MiB, memory at most %lld MiB",
              static_cast<long long>(statusBytes(pid, "VmPeak") >> 20),
              static_cast<long long>(statusBytes(pid, "VmHWM") >> 20));
        const QList<QRect> beforeQuit = describedFrames();
        QElapsedTimer sinceRequest;
        sinceRequest.start();
        auto quit = m_program.start({QStringLiteral("--quit")});
        QVERIFY(m_running->waitForFinished(10000));
        const qint64 quitMs = sinceRequest.elapsed();
        QVERIFY2(quitMs < kQuitLimitMs, qPrintable(QStringLiteral("%1 ms").arg(quitMs)));
        QCOMPARE(m_running->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_running->exitCode(), 0);
        QVERIFY(quit->waitForFinished(10000));

        const QByteArray log = contentsOf(m_program.errorFile);
        QCOMPARE(log.count("The settings file"), logged.isEmpty() ? 0 : 1);
        if (!logged.isEmpty())
            QVERIFY2(log.contains(logged.toUtf8()), log.constData());
        if (logged.contains(QLatin1String("replaced"))) {
            // Set aside whole, beside the new file.
            const QString aside = m_program.storePath() + QStringLiteral(".unreadable");
            if (folderInPlace)
                verifyTheUsersFolder(aside);
            else
                QCOMPARE(contentsOf(aside), before);
        }

        if (saved) {
            // Sane frames saved, each as the window stood.
            const Preferences store(m_program.storePath());
            for (int w = 0; w < 3; ++w) {
                QCOMPARE(readFrame(store, kKeys[w], kDesktop).toRect(), beforeQuit.at(w));
                QVERIFY(store.contains(kKeys[w].w));
            }
        } else {
            verifyTheUsersFolder(m_program.storePath());
        }
    }
};

QTEST_MAIN(TestDamagedSettings)
#include "test_damaged_settings.moc"
