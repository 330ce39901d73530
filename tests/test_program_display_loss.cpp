// The real program's X server goes away in the middle of a take (ended as
// at a shutdown, or killed as in a crash): the program cannot go on, but it
// finishes the take, playable, and saves its settings before it ends, and
// the next launch gives back the take's header room. The program runs on an
// X server of the suite's own (OwnXServer), so that the display the suite
// runs on (desktop-session.sh) lives on; the virtual camera and microphone
// as in the other program suites.
#include "capture/movie_compaction.h"
#include "capture/movie_file_output.h"
#include "capture/take_journal.h"
#include "support/movie_facts.h"
#include "support/program_desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

namespace {

constexpr int kStartTimeout = 30000;
const QList<QRect> kFrames{{100, 420, 426, 364}, {530, 205, 800, 306}, {100, 130, 1230, 70}};

} // namespace

class TestProgramDisplayLoss : public QObject
{
    Q_OBJECT

    ProgramOnDesktop m_program{QStringLiteral(VELLICUE_BINARY)};

    QString storePath() const { return m_program.storePath(); }
    QString recordings() const { return m_program.recordings(); }
    QString journal() const { return QFileInfo(storePath()).dir().filePath(QStringLiteral("takes-in-progress")); }

    // The program on that X server, its own display in DISPLAY.
    std::unique_ptr<QProcess> launchOn(const OwnXServer &server) const
    {
        QProcessEnvironment display;
        display.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
        return m_program.start({}, display);
    }

private slots:
    void initTestCase() { START_PROGRAM_SUITE(m_program); }

    void init() { QVERIFY(m_program.freshSettings()); }

    void takeFinishedWhenTheXServerGoes_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("X server shut down") << int(SIGTERM);
        QTest::newRow("X server killed") << int(SIGKILL);
    }

    void takeFinishedWhenTheXServerGoes()
    {
        QFETCH(int, signalNumber);
        seedLaterRun(storePath(), recordings(), kFrames);
        OwnXServer server;
        const QString trouble = server.start();
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        const std::unique_ptr<QProcess> program = launchOn(server);
        const auto ended = qScopeGuard([&program] { endProgram(*program); });
        QVERIFY(program->waitForStarted());
        XDesktop desktop(server.display());
        QVERIFY(desktop.isConnected());
        QString movie;
        QElapsedTimer take;
        startTake(desktop, program->processId(), recordings(), &movie, &take);
        if (QTest::currentTestFailed())
            return;
        // What stands in the settings file afterwards was written on the way out.
        QVERIFY(QFile::remove(storePath()));

        const double takeSeconds = take.elapsed() / 1000.0;
        QVERIFY(server.end(signalNumber));
        QVERIFY(program->waitForFinished(15000));
        // It ends as Qt ends a program that lost its display.
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 1);

        verifySettingsSavedAtExit(storePath(), 426);
        if (QTest::currentTestFailed())
            return;

        // Finished with both streams, as long as the take ran, and left for
        // the next launch to compact.
        QCOMPARE(moviesIn(recordings()), QStringList{QFileInfo(movie).fileName()});
        double seconds = 0;
        verifyTakeFinishedAtExit(storePath(), movie, takeSeconds, &seconds);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!readMovieLayout(movie).isCompact());

        // The next launch, on a display that is there, of a run that asks
        // nothing (the settings above are only those the exit writes).
        seedLaterRun(storePath(), recordings(), kFrames);
        OwnXServer next;
        const QString nextTrouble = next.start();
        QVERIFY2(nextTrouble.isEmpty(), qPrintable(nextTrouble));
        const std::unique_ptr<QProcess> relaunched = launchOn(next);
        const auto relaunchEnded = qScopeGuard([&relaunched] { endProgram(*relaunched); });
        QTRY_VERIFY_WITH_TIMEOUT(readMovieLayout(movie).isCompact(), kStartTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(TakeJournal(journal()).takes(), QStringList(), kStartTimeout);
        QCOMPARE(discover(movie).seconds, seconds);
    }
};

QTEST_GUILESS_MAIN(TestProgramDisplayLoss)
#include "test_program_display_loss.moc"
