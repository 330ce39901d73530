// vellicue-read: the import code of the document window, on the command line.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the program named by VELLICUE_READ as a separate process and checks its exit code and
// pieces of its two output streams. A data row gives a file name, the file's bytes and the
// options; the test writes that file into a temporary directory, passes its path ahead of the
// options and compares the outcome. The rows expect 0 for a document that was read, 1 for a file
// that could not be read as one, and 2 when no file is named.
class TestReadTool : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &contents)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // The test macros return without a value, so they cannot be used in a function that
        // returns a path; a failed or short write aborts the whole run instead. Opening for
        // writing empties the file, so rows that share a name such as script.rtf do not see each
        // other's contents.
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(name));
        return path;
    }

private slots:
    void readsOrReportsTheError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("stdoutContains");
        QTest::addColumn<QByteArray>("stderrContains");

        QTest::newRow("plain text") << "notes.txt" << QByteArray("caf\xc3\xa9 au lait\nline two\n") << QStringList{}
                                    << 0 << QByteArray("caf\xc3\xa9 au lait\nline two") << QByteArray();
        QTest::newRow("rtf") << "script.rtf" << QByteArray("{\\rtf1\\ansi {\\b bold} text}") << QStringList{} << 0
                             << QByteArray("bold text") << QByteArray();
        QTest::newRow("rtf as html keeps the bold")
            << "script.rtf" << QByteArray("{\\rtf1\\ansi {\\b bold} text}") << QStringList{"--html"} << 0
            << QByteArray("font-weight") << QByteArray();
        // A 1x1 PNG; the HTML must carry the picture itself, not the
        // name the document knows it by.
        const QByteArray png = "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415478"
                               "9c63f8cfc0000003010100c9fe92ef0000000049454e44ae426082";
        QTest::newRow("picture in the html is a data: URL")
            << "picture.rtf" << QByteArray("{\\rtf1\\ansi before {\\pict\\pngblip\\picw1\\pich1 " + png + "} after}")
            << QStringList{"--html"} << 0 << QByteArray("<img src=\"data:image/png;base64,iVBORw0KGgo") << QByteArray();
        QTest::newRow("html") << "page.HTML" << QByteArray("<p>Hello <i>page</i></p>") << QStringList{} << 0
                              << QByteArray("Hello page") << QByteArray();
        QTest::newRow("reader error") << "broken.docx" << QByteArray("not a zip") << QStringList{} << 1 << QByteArray()
                                      << QByteArray("broken.docx");
        // Case counts for this suffix: notes.txt is read above and photo.Txt is refused, while
        // page.HTML passes in capitals.
        QTest::newRow("not a document type") << "photo.Txt" << QByteArray("x") << QStringList{} << 1 << QByteArray()
                                             << QByteArray("not a document type");
        QTest::newRow("no file") << QString() << QByteArray() << QStringList{} << 2 << QByteArray()
                                 << QByteArray("usage");
    }

    void readsOrReportsTheError()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, stdoutContains);
        QFETCH(QByteArray, stderrContains);

        QStringList arguments = options;
        // A row without a name writes no file and starts the tool with no arguments at all, which
        // is what brings out the usage text.
        if (!name.isEmpty())
            arguments.prepend(write(name, contents));
        QProcess tool;
        tool.start(QStringLiteral(VELLICUE_READ), arguments);
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        const QByteArray out = tool.readAllStandardOutput();
        const QByteArray err = tool.readAllStandardError();
        // The exit code is checked before the output, so an unexpected failure prints the tool's
        // own error text.
        QVERIFY2(tool.exitCode() == exitCode, err.constData());
        QVERIFY2(out.contains(stdoutContains), out.constData());
        QVERIFY2(err.contains(stderrContains), err.constData());
    }
};

QTEST_GUILESS_MAIN(TestReadTool)
#include "test_read_tool.moc"
