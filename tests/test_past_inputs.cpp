// Every input the readers have been given before, the fuzz corpora and the
// test fixtures, read again through the fuzz targets' entry: each ends in
// time, without a crash, with a document or an error. One row a file, found
// in the folders when the suite runs.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

namespace {

const QStringList kFolders{QStringLiteral("fuzz/corpus"), QStringLiteral("tests/fixtures")};

// Far beyond what any of them takes, even under the sanitizers.
constexpr int kTimeLimitMs = 20000;

} // namespace

class TestPastInputs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endsWithDocumentOrError_data();
    void endsWithDocumentOrError();
};

void TestPastInputs::initTestCase()
{
    for (const QString &folder : kFolders)
        QVERIFY2(QDir(QStringLiteral(SOURCE_DIR)).exists(folder), qPrintable(folder));
}

void TestPastInputs::endsWithDocumentOrError_data()
{
    QTest::addColumn<QString>("corpus"); // the folder below the corpora's: the reader's name
    QTest::addColumn<QString>("path");

    const QDir source(QStringLiteral(SOURCE_DIR));
    for (const QString &folder : kFolders) {
        const QDir root(source.filePath(folder));
        QStringList files;
        for (QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        files.sort();
        for (const QString &file : files) {
            const QString relative = root.relativeFilePath(file);
            const QString corpus =
                relative.contains(QLatin1Char('/')) ? relative.section(QLatin1Char('/'), 0, 0) : QString();
            QTest::newRow(qPrintable(source.relativeFilePath(file))) << corpus << file;
        }
    }
}

void TestPastInputs::endsWithDocumentOrError()
{
    QFETCH(QString, corpus);
    QFETCH(QString, path);

    QProcess replay;
    replay.start(QStringLiteral(REPLAY_INPUT), {corpus, path});
    QVERIFY2(replay.waitForStarted(), qPrintable(replay.errorString()));
    if (!replay.waitForFinished(kTimeLimitMs)) {
        replay.kill();
        replay.waitForFinished();
        QFAIL(qPrintable(QStringLiteral("still reading after %1 s").arg(kTimeLimitMs / 1000)));
    }
    const QString errors = QString::fromUtf8(replay.readAllStandardError());
    QVERIFY2(replay.exitStatus() == QProcess::NormalExit, qPrintable(QStringLiteral("crashed: ") + errors));
    QVERIFY2(replay.exitCode() == 0, qPrintable(errors));
    const QString outcome = QString::fromUtf8(replay.readAllStandardOutput()).trimmed();
    QVERIFY2(outcome == QLatin1String("document")
                 || (outcome.startsWith(QLatin1String("error: ")) && outcome.size() > 7),
             qPrintable(outcome));
}

QTEST_GUILESS_MAIN(TestPastInputs)
#include "test_past_inputs.moc"
