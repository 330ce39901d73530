// The real program on a desktop of its own (desktop-session.sh: Xvfb,
// openbox, a private session bus) with a virtual camera and microphone,
// handed files by `vellicue-pro FILE` that it must neither wait on nor read
// without end: it goes on answering launches and painting its windows, a
// take stops when asked, the document stays as it was and the log says why
// in one line. It runs with its address space limited, so that a read
// without bound ends it instead of the machine.
#include "capture/movie_file_output.h"
#include "support/address_space_limit.h"
#include "support/program_desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

constexpr int kStartTimeout = 30000;
const QString kAppId = QStringLiteral("org.vellicue.VellicuePro");
const QString kObjectPath = QStringLiteral("/org/vellicue/VellicuePro");
const QString kDocumentWindow = QStringLiteral("Document Window");
// The running copy maps 1.3 to 1.8 GB at its peak here, 2.5 GB with a take
// running (VmPeak: Qt, Mesa, GStreamer and PipeWire threads with their
// stacks and malloc arenas); a read without bound passes 4 GB in seconds.
constexpr qint64 kAddressSpaceLimit = 4LL << 30;
// The reader's time limit, and what the program takes to say so.
constexpr int kReadTimeLimitMs = 10000;
constexpr int kOutcomeTimeout = kReadTimeLimitMs + 10000;
// The longest a launch may wait for its answer while a file is read. A
// read on the main thread took 25 to 30 s.
constexpr qint64 kLongestAnswerMs = 2000;

const char kLatin1Name[] = "Caf\xe9.txt";

// printf %b's spelling of the bytes: a shell hands them to the program as
// they are, which QProcess's strings cannot.
QString printfEscaped(const QByteArray &bytes)
{
    QString escaped;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || c == '\\' || c < ' ')
            escaped += QStringLiteral("\\0%1").arg(byte, 3, 8, QLatin1Char('0'));
        else
            escaped += QLatin1Char(c);
    }
    return escaped;
}

} // namespace

class TestProgramHostileFiles : public QObject
{
    Q_OBJECT

    ProgramOnDesktop m_program{QStringLiteral(VELLICUE_BINARY)};
    XDesktop &m_desktop = m_program.desktop;
    QTemporaryDir m_files;
    std::unique_ptr<QProcess> m_running;
    QByteArray m_errors; // what the running copy wrote to stderr
    bool m_rootReadsAnything = false;

    QByteArray path(const QByteArray &name) const { return QFile::encodeName(m_files.path()) + '/' + name; }

    // prlimit keeps the copy's address space in bounds. Root reads a file
    // whatever its permissions say; without the two capabilities that let
    // it (setpriv), it reads as any user does.
    QStringList wrapper() const
    {
#ifdef VELLICUE_ADDRESS_SANITIZER
        QStringList command; // the sanitizer's shadow memory needs more address space than any limit
#else
        QStringList command{QStringLiteral("prlimit"), QStringLiteral("--as=%1").arg(kAddressSpaceLimit),
                            QStringLiteral("--")};
#endif
        if (m_rootReadsAnything)
            command = QStringList{QStringLiteral("setpriv"),
                                  QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), QStringLiteral("--")}
                      + command;
        return command;
    }

    // The first copy, `vellicue-pro FILE` when FILE is given.
    void startRunningCopy(const QStringList &arguments = {})
    {
        m_errors.clear();
        m_running = m_program.startWrapped(wrapper(), arguments);
        QVERIFY(m_running->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(m_running->processId()), XDesktop::allThreeWindows(),
                                  kStartTimeout);
    }

    std::optional<XDesktop::Client> shownWindow(const QString &title)
    {
        for (const XDesktop::Client &client : m_desktop.clients()) {
            if (client.pid == m_running->processId() && client.viewable && client.title.contains(title))
                return client;
        }
        return std::nullopt;
    }

    QImage documentPicture()
    {
        const std::optional<XDesktop::Client> document = shownWindow(kDocumentWindow);
        return document ? m_desktop.grab(document->window) : QImage();
    }

    // The document window's picture once it stays the same for a few looks
    // (the window manager resizes a window as it frames it); null when it
    // does not settle.
    QImage settledDocumentPicture()
    {
        QImage last;
        int same = 0;
        const QDeadlineTimer deadline(10000);
        while (same < 3 && !deadline.hasExpired()) {
            QTest::qWait(50);
            const QImage now = documentPicture();
            same = !now.isNull() && now == last ? same + 1 : 0;
            last = now;
        }
        return same >= 3 ? last : QImage();
    }

    // The log's lines so far that say a file was not taken.
    QStringList notTaken()
    {
        m_errors += m_running->readAllStandardError();
        QStringList lines;
        for (const QByteArray &line : m_errors.split('\n')) {
            if (line.startsWith("vellicue-pro: Did not take "))
                lines.append(QString::fromUtf8(line));
        }
        return lines;
    }

    // `vellicue-pro FILE` from a shell, FILE's bytes as they are; the exit
    // code of the launch that hands it over.
    int handOver(const QByteArray &file)
    {
        QProcess launch;
        launch.setProcessEnvironment(m_program.environment());
        launch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launch.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '%b' \"$1\")\""), m_program.binary(),
                      printfEscaped(file)});
        if (!launch.waitForFinished(kStartTimeout) || launch.exitStatus() != QProcess::NormalExit)
            return -1;
        return launch.exitCode();
    }

    // A launch with nothing to hand over: it brings the windows back.
    int launch()
    {
        auto program = m_program.start();
        if (!program->waitForFinished(kStartTimeout) || program->exitStatus() != QProcess::NormalExit)
            return -1;
        return program->exitCode();
    }

    // VmPeak and VmHWM of the running copy, as /proc has them.
    QByteArray memoryPeaks()
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_running->processId()));
        QByteArray peaks;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmPeak:") || line.startsWith("VmHWM:"))
                    peaks += line.simplified() + ' ';
            }
        }
        return peaks.trimmed();
    }

    // How long the running copy takes to answer a launch (the Activate it
    // sends), in ms; -1 when it does not.
    qint64 answerTime()
    {
        QDBusMessage activate = QDBusMessage::createMethodCall(
            kAppId, kObjectPath, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
        activate << QVariantMap();
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(activate, QDBus::Block, kStartTimeout);
        return reply.type() == QDBusMessage::ReplyMessage ? clock.elapsed() : -1;
    }

    // Asks the copy to answer until `done` holds; the longest answer, or -1
    // when one did not come.
    template<typename Condition>
    qint64 longestAnswerUntil(Condition done, int timeoutMs)
    {
        qint64 longest = 0;
        const QDeadlineTimer deadline(timeoutMs);
        while (!done() && !deadline.hasExpired()) {
            const qint64 answer = answerTime();
            if (answer < 0)
                return -1;
            longest = std::max(longest, answer);
            QTest::qWait(100);
        }
        return longest;
    }

private slots:
    void initTestCase()
    {
        START_PROGRAM_SUITE(m_program);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(m_files.isValid());

        QVERIFY(mkfifo(path("Pipe.txt").constData(), 0600) == 0);
        QVERIFY(symlink("/dev/zero", path("Zero.txt").constData()) == 0);
        QVERIFY(symlink("/dev/urandom", path("Random.txt").constData()) == 0);
        QVERIFY(mkdir(path("Package.rtfd").constData(), 0700) == 0);
        QFile script(QFile::decodeName(path("Script.txt")));
        QVERIFY(script.open(QIODevice::WriteOnly) && script.write("The old script stays in the document.\n") > 0);
        script.close();
        QFile broken(QFile::decodeName(path("Broken.docx")));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("this is no zip archive\n") > 0);
        broken.close();
        QFile locked(QFile::decodeName(path("Locked.txt")));
        QVERIFY(locked.open(QIODevice::WriteOnly) && locked.write("no one may read this\n") > 0);
        locked.close();
        QVERIFY(QFile::setPermissions(locked.fileName(), {}));
        m_rootReadsAnything = locked.open(QIODevice::ReadOnly);
        // Sparse: they claim much and take no room.
        QFile huge(QFile::decodeName(path("Huge.txt")));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(300LL << 20));
        QFile pdf(QFile::decodeName(path("Sparse.pdf")));
        QVERIFY(pdf.open(QIODevice::WriteOnly) && pdf.write("%PDF-1.4\n") > 0 && pdf.resize(2LL << 30));
        const int latin1 = ::open(path(kLatin1Name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(latin1 >= 0);
        QCOMPARE(::write(latin1, "Bonjour, the script in a file named in Latin-1.\n", 49), 49);
        QCOMPARE(::close(latin1), 0);
    }

    void cleanupTestCase()
    {
        // QTemporaryDir removes by QString names, which miss this one.
        ::unlink(path(kLatin1Name).constData());
    }

    void init()
    {
        QVERIFY(m_program.freshSettings());
        seedLaterRun(m_program.storePath(), m_program.recordings(),
                     {{100, 420, 426, 364}, {530, 205, 800, 306}, {100, 130, 1230, 70}});
    }

    void cleanup()
    {
        if (m_running && m_running->state() == QProcess::Running)
            qInfo("the running copy's memory: %s", memoryPeaks().constData());
        if (m_running)
            endProgram(*m_running);
        m_running.reset();
    }

    void filesItCannotTakeLeaveTheDocumentAndSayWhy_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("why"); // what the one log line says; empty: the file is taken
        QTest::newRow("a named pipe called .txt") << QByteArray("Pipe.txt") << "it is a named pipe, not a file";
        QTest::newRow("a .txt link to /dev/zero") << QByteArray("Zero.txt") << "it is a device, not a file";
        QTest::newRow("a .txt link to /dev/urandom") << QByteArray("Random.txt") << "it is a device, not a file";
        QTest::newRow("a folder") << QByteArray("Package.rtfd") << "it is a folder";
        QTest::newRow("a file no one may read") << QByteArray("Locked.txt") << "Permission denied";
        QTest::newRow("a .docx its reader fails on") << QByteArray("Broken.docx") << "not a word-processing document";
        QTest::newRow("a sparse .txt of 300 MB") << QByteArray("Huge.txt") << "it is larger than 256 MB";
        QTest::newRow("a sparse .pdf of 2 GB") << QByteArray("Sparse.pdf") << "reading it took longer than 10 seconds";
        QTest::newRow("a name that is not UTF-8") << QByteArray(kLatin1Name) << "";
    }

    void filesItCannotTakeLeaveTheDocumentAndSayWhy()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, why);
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        // A script in the document first, for the file to leave in place.
        const QImage empty = settledDocumentPicture();
        QCOMPARE(handOver(path("Script.txt")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(documentPicture() != empty, 10000);
        const QImage before = settledDocumentPicture();
        QVERIFY(!before.isNull());

        QElapsedTimer sinceHandOver;
        sinceHandOver.start();
        QCOMPARE(handOver(path(name)), 0);
        const qint64 handOverMs = sinceHandOver.elapsed();
        const auto outcome = [&] { return why.isEmpty() ? documentPicture() != before : !notTaken().isEmpty(); };
        const qint64 longest = longestAnswerUntil(outcome, kOutcomeTimeout);
        QVERIFY2(outcome(), qPrintable(notTaken().join(u'\n')));
        qInfo("handed over in %lld ms; %s after %lld ms; the longest answer to a launch meanwhile: %lld ms",
              static_cast<long long>(handOverMs), why.isEmpty() ? "taken" : "refused",
              static_cast<long long>(sinceHandOver.elapsed()), static_cast<long long>(longest));
        QVERIFY2(longest >= 0 && longest < kLongestAnswerMs, qPrintable(QString::number(longest)));
        QCOMPARE(m_running->state(), QProcess::Running);

        const QStringList lines = notTaken();
        if (why.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.constFirst().contains(QFile::decodeName(path(name))) && lines.constFirst().contains(why),
                     qPrintable(lines.constFirst()));
        }

        // Closed and brought back by another launch, the document window
        // paints again what it held: the old script where the file was refused.
        const QImage after = settledDocumentPicture();
        m_desktop.close(shownWindow(kDocumentWindow)->window);
        QTRY_VERIFY_WITH_TIMEOUT(!shownWindow(kDocumentWindow), 10000);
        QCOMPARE(launch(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(shownWindow(kDocumentWindow), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(documentPicture(), after, 10000);
        if (!why.isEmpty())
            QCOMPARE(after, before);
        QCOMPARE(notTaken(), lines);
    }

    // The file comes with the launch that starts the program: it starts all
    // the same, with the document empty, and says why in one log line.
    void theFirstLaunchStartsWithoutAFileItCannotTake_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("why");
        QTest::newRow("a named pipe called .txt") << QByteArray("Pipe.txt") << "it is a named pipe, not a file";
        QTest::newRow("a .txt link to /dev/zero") << QByteArray("Zero.txt") << "it is a device, not a file";
        QTest::newRow("a sparse .pdf of 2 GB") << QByteArray("Sparse.pdf") << "reading it took longer than 10 seconds";
    }

    void theFirstLaunchStartsWithoutAFileItCannotTake()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, why);
        startRunningCopy({QFile::decodeName(path(name))});
        if (QTest::currentTestFailed())
            return;
        const qint64 longest = longestAnswerUntil([&] { return !notTaken().isEmpty(); }, kOutcomeTimeout);
        QVERIFY2(longest >= 0 && longest < kLongestAnswerMs, qPrintable(QString::number(longest)));
        QCOMPARE(m_running->state(), QProcess::Running);
        const QStringList lines = notTaken();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.constFirst().contains(QFile::decodeName(path(name))) && lines.constFirst().contains(why),
                 qPrintable(lines.constFirst()));

        // The document is still the empty one: a script handed over now is taken.
        const QImage empty = settledDocumentPicture();
        QVERIFY(!empty.isNull());
        QCOMPARE(handOver(path("Script.txt")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(documentPicture() != empty, 10000);
        QCOMPARE(notTaken(), lines);
    }

    // The 2 GB PDF is read while a take runs: STOP ends the take at once,
    // and the take is finished and playable.
    void aTakeStopsWhileAFileIsRead()
    {
        startRunningCopy();
        if (QTest::currentTestFailed())
            return;
        const std::optional<XDesktop::Client> vcr = shownWindow(QStringLiteral("VCR Window"));
        QVERIFY(vcr);
        // RECORD, which is STOP once the take runs.
        std::optional<QPoint> stop;
        QTRY_VERIFY_WITH_TIMEOUT((stop = recordLight(m_desktop.grab(vcr->window))), kStartTimeout);
        QString movie;
        QElapsedTimer sinceRed;
        startTake(m_desktop, m_running->processId(), m_program.recordings(), &movie, &sinceRed);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(handOver(path("Sparse.pdf")), 0);
        QElapsedTimer sinceStop;
        sinceStop.start();
        m_desktop.click(vcr->window, *stop);
        QTRY_VERIFY_WITH_TIMEOUT(!showsRecording(m_desktop.grab(vcr->window)), 3000);
        qInfo("the take stopped %lld ms after STOP", static_cast<long long>(sinceStop.elapsed()));
        QVERIFY2(notTaken().isEmpty(), "the file was still being read");

        QTRY_COMPARE_WITH_TIMEOUT(notTaken().size(), 1, kOutcomeTimeout);
        QVERIFY(notTaken().constFirst().contains(QLatin1String("reading it took longer than 10 seconds")));
        QTRY_VERIFY_WITH_TIMEOUT(isPlayableMovie(movie), kStartTimeout);
    }
};

QTEST_GUILESS_MAIN(TestProgramHostileFiles)
#include "test_program_hostile_files.moc"
