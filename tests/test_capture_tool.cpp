// vellicue-capture on the test picture and tone: what it refuses before
// anything starts (wrong options, a FILE that is there or is no file, a take
// shorter than a frame), a take ended by SIGINT, SIGTERM or SIGHUP, a take as
// long as asked.
#include "capture/movie_file_output.h"
#include "support/movie_facts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// The test picture runs at 30 frames a second; AAC ends on whole frames of
// 1024 samples, so the sound may run a little past the picture.
constexpr double kFrameSeconds = 1.0 / 30;
// A frame of 1024 samples lasts 23.2 ms at 44100 samples a second and 21.3 ms at 48000, so 25 ms
// covers one whole frame at either rate.
constexpr double kAudioRoundingSeconds = 0.025;
// Small pictures keep the encoder cheap on a busy machine.
const QStringList kTestSources{"--test-sources", "--size", "320x240"};

// What one launch of the tool gave back. An exit code of -1 means it crashed or did not finish in
// time; no row expects -1, so such a run fails its comparison.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The tool's own error lines (the engine's log lines say "vellicue.capture").
QList<QByteArray> errorLines(const QByteArray &err)
{
    QList<QByteArray> lines;
    // The newline that ends the text leaves an empty last piece after the split; it lacks the
    // prefix and drops out with the log lines.
    for (const QByteArray &line : err.split('\n')) {
        if (line.startsWith("vellicue-capture: "))
            lines.append(line);
    }
    return lines;
}

} // namespace

// Each case launches the built tool as a process of its own and judges it from outside: by its
// exit code, its two output streams and what lies in the case's folder afterwards.
class TestCaptureTool : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A folder of its own for each case, to see that nothing was left in it.
    QString folder(const QString &name)
    {
        // The name is the row's data tag. One temporary directory serves the whole class, so tags
        // have to differ between the test functions too, or two cases would share a folder and see
        // each other's files.
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    static Run run(const QStringList &arguments, int timeoutMs)
    {
        QProcess tool;
        tool.start(QStringLiteral(VELLICUE_CAPTURE), arguments);
        Run result;
        // A tool that hangs is killed and then waited for, so that the QProcess is not destroyed
        // while its process runs. The result goes back with its exit code still -1 and both
        // outputs empty.
        if (!tool.waitForFinished(timeoutMs)) {
            tool.kill();
            tool.waitForFinished();
            return result;
        }
        // After a crash QProcess has no valid exit code to give, so the code is taken over from a
        // normal exit alone.
        result.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        result.out = tool.readAllStandardOutput();
        result.err = tool.readAllStandardError();
        return result;
    }

private slots:
    void refusesBeforeAnythingStarts_data()
    {
        // FILE stands for a movie in the case's folder, FOLDER for the folder;
        // what stands at FILE before: nothing, "file" (a file of text),
        // "fifo", "folder", "link to fifo".
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("before");
        // 2 is expected where the arguments are refused before anything starts, 1 where the
        // recording itself fails to start. The check of the error output below depends on this
        // difference.
        QTest::addColumn<int>("exitCode");

        const auto seconds = [](const char *value) { return QStringList{"--record", value, "FILE"}; };
        const auto size = [](const char *value) { return QStringList{"--record", "1", "FILE", "--size", value}; };
        QTest::newRow("nan seconds") << seconds("nan") << "" << 2;
        QTest::newRow("inf seconds") << seconds("inf") << "" << 2;
        QTest::newRow("negative seconds") << seconds("-1") << "" << 2;
        QTest::newRow("zero seconds") << seconds("0") << "" << 2;
        // Built from the engine's constant, so the row follows the limit when it changes. The
        // temporary byte array lives until the end of the statement, and seconds() has copied its
        // text into a QString by then.
        QTest::newRow("more than the engine's limit")
            << seconds(QByteArray::number(kMaxRecordingSeconds + 1).constData()) << "" << 2;
        QTest::newRow("huge seconds") << seconds("1e12") << "" << 2;
        QTest::newRow("seconds not a number") << seconds("ten") << "" << 2;
        QTest::newRow("missing FILE") << QStringList{"--record", "1"} << "" << 2;
        QTest::newRow("two FILEs") << QStringList{"--record", "1", "FILE", "FILE"} << "" << 2;
        QTest::newRow("unknown option") << QStringList{"--record", "1", "FILE", "--frobnicate"} << "" << 2;
        QTest::newRow("odd size") << size("641x481") << "" << 2;
        // The width is even here, so the height alone has to cause the refusal; 641x481 above
        // would pass with a check of the width only.
        QTest::newRow("odd height") << size("16x9") << "" << 2;
        QTest::newRow("one pixel") << size("1x1") << "" << 2;
        // Both numbers are even, so the row cannot be refused for oddness and tests the lower
        // bound itself. The next row does the same for the upper one.
        QTest::newRow("below the encoder's minimum") << size("14x14") << "" << 2;
        QTest::newRow("above the encoder's maximum") << size("16386x16") << "" << 2;
        QTest::newRow("zero size") << size("0x0") << "" << 2;
        QTest::newRow("garbage size") << size("wide") << "" << 2;
        QTest::newRow("negative size") << size("-640x480") << "" << 2;
        QTest::newRow("unknown test picture")
            << QStringList{"--record", "1", "FILE", "--test-picture", "plaid"} << "" << 2;
        // Refused by the recording once it starts: told once, no file left.
        QTest::newRow("FILE in a missing folder")
            << QStringList{"--record", "1", "FOLDER/missing/movie.mov", "--size", "320x240"} << "" << 1;
        // Where the movie goes: a new file, or one written over when asked.
        const QStringList one{"--record", "1", "FILE"};
        QTest::newRow("FILE exists") << one << "file" << 2;
        QTest::newRow("FILE is a FIFO") << one << "fifo" << 2;
        QTest::newRow("FILE is a FIFO, --force") << one + QStringList{"--force"} << "fifo" << 2;
        QTest::newRow("FILE is a folder") << one << "folder" << 2;
        QTest::newRow("FILE links to a FIFO") << one << "link to fifo" << 2;
        QTest::newRow("FILE is a device") << QStringList{"--record", "1", "/dev/null", "--force"} << "" << 2;
        // Shorter than a frame of the test picture (30 a second).
        QTest::newRow("below one frame") << QStringList{"--record", "0.02", "FILE", "--size", "320x240"} << "" << 2;
        QTest::newRow("--list with --record") << QStringList{"--list", "--record", "1", "FILE"} << "" << 2;
        QTest::newRow("--list with FILE") << QStringList{"--list", "FILE"} << "" << 2;
    }

    void refusesBeforeAnythingStarts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, before);
        QFETCH(int, exitCode);

        const QString dir = folder(QString::fromLatin1(QTest::currentDataTag()));
        const QString file = dir + QStringLiteral("/movie.mov");
        const QByteArray text("a movie of the user's own\n");
        if (before == "file") {
            QFile existing(file);
            QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(text) == text.size());
        } else if (before == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (before == "folder") {
            QVERIFY(QDir().mkpath(file));
        } else if (before == "link to fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("/pipe")).constData(), 0600), 0);
            QVERIFY(QFile::link(dir + QStringLiteral("/pipe"), file));
        }
        // QDir::System is needed to list FIFOs. Without it a pipe would be missing from this list
        // and from the later one, and its removal would go unnoticed.
        const QStringList there = QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
        // FILE has to be replaced before FOLDER. The folder of the row "FILE in a missing folder"
        // has FILE in its own name; put in first, that name would itself be expanded by the second
        // replacement.
        arguments.replaceInStrings(QStringLiteral("FILE"), file);
        arguments.replaceInStrings(QStringLiteral("FOLDER"), dir);
        const Run result = run(arguments + QStringList{"--test-sources"}, 30000);
        QCOMPARE(result.exitCode, exitCode);
        const QList<QByteArray> errors = errorLines(result.err);
        QVERIFY2(errors.size() == 1, result.err.constData());
        // With exit code 2 the error line has to be the whole of the error output. With 1 the
        // engine has been started and its log lines may stand around the one error line.
        if (exitCode == 2) // nothing started, nothing else said
            QCOMPARE(result.err, errors.constFirst() + '\n');
        QVERIFY(!result.out.contains("recording"));
        // Nothing added, nothing taken away or written over.
        QCOMPARE(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System), there);
        // The listing compares names alone, so the content is read back to show that the file was
        // not emptied or written over.
        if (before == "file") {
            QFile existing(file);
            QVERIFY(existing.open(QIODevice::ReadOnly));
            QCOMPARE(existing.readAll(), text);
        }
    }

    void signalFinishesTheTake_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void signalFinishesTheTake()
    {
        QFETCH(int, signalNumber);

        const QString path = folder(QString::fromLatin1(QTest::currentDataTag())) + QStringLiteral("/movie.mov");
        QProcess tool;
        // Sixty seconds is far more than the two the test waits, so it is the signal that ends the
        // take and not the time asked for.
        tool.start(QStringLiteral(VELLICUE_CAPTURE), QStringList{"--record", "60", path} + kTestSources);
        QVERIFY(tool.waitForStarted(5000));
        QByteArray out;
        // The macro evaluates its expression again at each poll, so the += gathers output that
        // arrives in pieces. The text collected here is needed later, when the closing line is
        // looked for.
        QTRY_VERIFY_WITH_TIMEOUT((out += tool.readAllStandardOutput()).contains("recording "), 15000);
        QElapsedTimer ran;
        ran.start();
        QTest::qWait(2000);
        QCOMPARE(::kill(pid_t(tool.processId()), signalNumber), 0);
        // Read right after the signal is sent, so the time the tool takes to finish the file does
        // not count as recorded time.
        const double seconds = ran.elapsed() / 1000.0;

        QVERIFY(tool.waitForFinished(MovieFileOutput::kFinishTimeoutMs + 10000));
        out += tool.readAllStandardOutput();
        const QByteArray err = tool.readAllStandardError();
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tool.exitCode() == 0, err.constData());
        QVERIFY2(out.contains(": complete;"), out.constData());
        QVERIFY(isPlayableMovie(path));
        const MovieFacts facts = discover(path);
        // The clock starts when the test sees the "recording" line, not at the first picture, so
        // half a second of difference is allowed.
        QVERIFY2(qAbs(facts.seconds - seconds) < 0.5,
                 qPrintable(QStringLiteral("%1 s of movie after %2 s").arg(facts.seconds).arg(seconds)));
    }

    void stopsOnTheRecordedTime_data()
    {
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<bool>("overAFile"); // FILE exists, --force given
        QTest::newRow("2 s") << QStringLiteral("2") << false;
        QTest::newRow("1.5 s") << QStringLiteral("1.5") << false;
        QTest::newRow("1.5 s over a file, --force") << QStringLiteral("1.5") << true;
    }

    void stopsOnTheRecordedTime()
    {
        QFETCH(QString, seconds);
        QFETCH(bool, overAFile);

        const QString path = folder(QString::fromLatin1(QTest::currentDataTag())) + QStringLiteral("/movie.mov");
        QStringList force;
        if (overAFile) {
            QFile existing(path);
            // The old content is no movie, so the checks of the format and length below can pass
            // only if the tool really replaced it.
            QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(QByteArray(100000, 'x')) == 100000);
            force.append(QStringLiteral("--force"));
        }
        const Run result = run(QStringList{"--record", seconds, path} + force + kTestSources, 30000);
        QVERIFY2(result.exitCode == 0, result.err.constData());
        // The lines bench/bench_capture.sh reads.
        const QRegularExpression lines(
            QStringLiteral("^recording %1\nfinished %1: complete; frames \\d+, dropped \\d+, audio buffers \\d+, "
                           "end offset -?\\d+\\.\\d ms, encoder x264 [a-z]+\n$")
                .arg(QRegularExpression::escape(path)));
        // The pattern covers the output from its first character to its last, so an extra line
        // fails. The counts may be any number, dropped frames included, and the offset may be
        // negative.
        QVERIFY2(lines.match(QString::fromUtf8(result.out)).hasMatch(), result.out.constData());
        QVERIFY(errorLines(result.err).isEmpty());

        const MovieFacts facts = discover(path);
        QVERIFY(facts.discovered);
        QCOMPARE(facts.video, QStringList{"video/x-h264"});
        QCOMPARE(facts.videoSize, QSize(320, 240));
        // The allowance is 0.0333 + 0.025, about 0.058 s: a take of 1.5 s may come out between
        // 1.442 and 1.558 s long.
        QVERIFY2(qAbs(facts.seconds - seconds.toDouble()) <= kFrameSeconds + kAudioRoundingSeconds,
                 qPrintable(QStringLiteral("%1 s of movie").arg(facts.seconds)));
    }
};

QTEST_MAIN(TestCaptureTool)
#include "test_capture_tool.moc"
