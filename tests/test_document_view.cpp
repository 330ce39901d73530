// The document window: file drops on the document and on the teleprompter,
// the ruler toggle and the upward roll.
#include "document/dropped_file_reader.h"
#include "document/dropped_files.h"
#include "document/my_doc_view.h"
#include "document/regular_file.h"
#include "document/ruler_view.h"
#include "platform/file_uri.h"
#include "platform/window_frames.h"
#include "support/address_space_limit.h"
#include "support/controller_fixture.h"
#include "support/document_facts.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both texts are set in the two views before a drop, so a test can tell "left alone" from
// "replaced" by comparing afterwards. A picture is added to the document rather than replacing it,
// so those tests check that the text still starts with kOldScript.
const QString kOldScript = QStringLiteral("The old script stays here.");
const QString kOldLine = QStringLiteral("the old teleprompter line");
// Room above what the suite maps: enough for every read it makes, far less
// than what the machine has.
constexpr qint64 kReadHeadroom = 1LL << 30;

// The caller owns the returned data. The paths pass through QString, so this serves the names that
// QString can spell; the Latin-1 file has to go through DropFiles::drag, which works on bytes.
QMimeData *filesDrag(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// Files to drop, written into a temporary folder.
struct DropFiles {
    // Runs once, when the test object is made, before any test. A failure here ends the process
    // through qFatal, because no test is running yet that could be marked as failed.
    DropFiles()
    {
        // These three names differ in case alone, so the temporary folder must be on a file system
        // that tells case apart; elsewhere the later writes would replace the earlier files.
        write(QStringLiteral("Notes.txt"), "first line\nsecond line\n");
        write(QStringLiteral("Notes.TXT"), "upper case\nextension\n");
        write(QStringLiteral("Notes.Txt"), "mixed case is not accepted\n");
        write(QStringLiteral("Script.rtfd"), "read as plain text\n");
        write(QStringLiteral("Script.rtf"), "{\\rtf1\\ansi {\\b Bold} words\\par next}");
        write(QStringLiteral("Page.html"), "<html><body><p><b>Hello</b> page</p></body></html>");
        // Both names carry an accepted extension over contents that do not fit it. The drop
        // therefore gets past the extension test and fails in the reader, unlike Notes.md, which
        // is turned away by its name.
        write(QStringLiteral("Broken.docx"), "this is no zip archive");
        write(QStringLiteral("Letter.doc"), "an old binary word file, not Office Open XML");
        write(QStringLiteral("Notes.md"), "# not an accepted extension\n");
        // The width of 40 is checked again in pictureLandsAfterTheLastCharacter; change both
        // together.
        QImage picture(40, 30, QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so it is filled before it is saved.
        picture.fill(Qt::darkCyan);
        // Without a format argument, save() goes by the suffix. A .txt suffix names no picture
        // format, which is why Disguised.txt has to be given "PNG".
        picture.save(path(QStringLiteral("Photo.png")));
        picture.save(path(QStringLiteral("Photo.txt.jpg")), "JPEG");
        // A picture whose name says text: the picture test comes first.
        picture.save(path(QStringLiteral("Disguised.txt")), "PNG");

        // Files that are none, or that no reader should take in whole.
        const QByteArray folder = QFile::encodeName(dir.path()) + '/';
        // The names end in .txt or .rtfd so that the extension test lets them through and the kind
        // of file decides. A plain open of a pipe for reading blocks until someone writes, and the
        // two devices never reach an end, so a reader that missed the kind would hang or fill
        // memory. Links are used because making a device node needs privileges.
        if (mkfifo((folder + "Pipe.txt").constData(), 0600) != 0
            || symlink("/dev/zero", (folder + "Zero.txt").constData()) != 0
            || symlink("/dev/urandom", (folder + "Random.txt").constData()) != 0
            || mkdir((folder + "Package.rtfd").constData(), 0700) != 0)
            qFatal("cannot make the special files");
        // The contents go in first, since the file cannot be opened for writing once its
        // permissions are gone. Removing it at the end still works: that depends on the
        // permissions of the folder, not of the file.
        write(QStringLiteral("Locked.txt"), "no one may read this\n");
        QFile::setPermissions(path(QStringLiteral("Locked.txt")), {});
        // Sparse: it claims more than a script may hold, and takes no room.
        QFile huge(path(QStringLiteral("Huge.txt")));
        // One byte past the limit is the smallest size that must be refused.
        if (!huge.open(QIODevice::WriteOnly) || !huge.resize(kMaxDocumentBytes + 1))
            qFatal("cannot make Huge.txt");
        // A PDF whose body is 2 GB of nothing: Poppler searches all of it.
        QFile pdf(path(QStringLiteral("Sparse.pdf")));
        // 2LL << 30 is 2147483648, one more than a 32-bit int holds, so the LL is needed. The
        // header line gives the file the start of a PDF, and the rest reads as zero bytes.
        if (!pdf.open(QIODevice::WriteOnly) || pdf.write("%PDF-1.4\n") < 0 || !pdf.resize(2LL << 30))
            qFatal("cannot make Sparse.pdf");
        // A name in Latin-1, which no QString spells.
        const int latin1 = ::open((folder + kLatin1Name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (latin1 < 0 || ::write(latin1, "Bonjour\n", 8) != 8 || ::close(latin1) != 0)
            qFatal("cannot make the Latin-1 file");
    }

    // QTemporaryDir removes by QString names, which miss this one.
    ~DropFiles() { ::unlink(pathBytes(kLatin1Name).constData()); }

    QString path(const QString &name) const { return dir.filePath(name); }
    // Joins the raw bytes of the name to the encoded folder, so the byte 0xE9 of the Latin-1 name
    // reaches the system unchanged. Going through path() would lose it.
    QByteArray pathBytes(const QByteArray &name) const { return QFile::encodeName(dir.path()) + '/' + name; }
    // A drag of the files by their names' bytes, as a file manager offers them.
    QMimeData *drag(const QByteArrayList &names) const
    {
        // The caller owns the result. The named file need not exist: the "missing file" row offers
        // Gone.txt, which is never made.
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QByteArray &name : names)
            urls.append(QUrl(fileUriOfPath(pathBytes(name))));
        data->setUrls(urls);
        return data;
    }

    // Opening with WriteOnly empties a file that is already there, so Sized.txt can be written
    // again with another length for the next row. A short write ends the run.
    void write(const QString &name, const QByteArray &contents)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(name));
    }

    // The hex escape ends at the dot, which is no hex digit. In UTF-8 the byte 0xE9 opens a
    // sequence of three bytes and a dot cannot continue one, so the name is not valid UTF-8.
    static constexpr const char *kLatin1Name = "Caf\xe9.txt";
    // Made before the constructor's body writes into it, and removed after the destructor's body
    // has run. The unlink of the Latin-1 file thus comes while the folder still exists, and leaves
    // it removable.
    QTemporaryDir dir;
};

// What this process has read through read() and the like (rchar).
qint64 bytesReadSoFar()
{
    // The counter covers the whole process, its other threads included, so it shows the progress
    // of a read on the reader's own thread. It never starts at zero for a test: take a value
    // before and compare the difference. If the file cannot be opened the result is 0.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // "rchar:" is six characters long, so mid(6) leaves the blank and the number, and
        // trimmed() drops the blank.
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

// The log's lines of a drop: none, or one naming the file and saying why.
void verifyLog(const QStringList &lines, const QString &file, const QString &why)
{
    // An empty reason stands for a drop that went well, and then a single line in the log is
    // already a failure. The caller clears the log before the drop, or lines from the start of the
    // program would be counted too.
    if (why.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
        return;
    }
    QCOMPARE(lines.size(), 1);
    // Both are looked for as parts of the line, so a row may give just the piece of the message
    // that matters to it.
    QVERIFY2(lines.constFirst().contains(file) && lines.constFirst().contains(why), qPrintable(lines.constFirst()));
}

} // namespace

// The files in m_files are made once and shared by the tests and their rows, so a test must not
// change them; Sized.txt is written later, but by the one test that uses it. Tests that need the
// views build a ControllerFixture of their own, so no text, log or roll carries over from one row
// to the next.
class TestDocumentView : public QObject
{
    Q_OBJECT

    DropFiles m_files;

private slots:
    // A row drops the same files on both views, which decide differently. The document tries a
    // picture first and then the extension; the teleprompter goes by the extension. The
    // teleprompter answers false where a file of an accepted type could not be read, and true
    // otherwise, even when it turned the file away by its extension.
    void dropsFollowTheDecisionTable_data()
    {
        QTest::addColumn<QByteArrayList>("dropped");
        QTest::addColumn<QString>("document"); // "picture", "unchanged" or the new text
        QTest::addColumn<QString>("line");     // the teleprompter's line afterwards; "*": a new one
        QTest::addColumn<bool>("teleprompterAnswer");
        // What each view's one log line says (empty: it writes none).
        QTest::addColumn<QString>("documentLog");
        QTest::addColumn<QString>("teleprompterLog");

        const QString notPicture = QStringLiteral("it is no picture, and its extension is none of the document types");
        // Stops in the middle of the list of types. verifyLog looks for a part of the line, so
        // types named after .rtf can change without touching these rows.
        const QString notDocument = QStringLiteral("its extension is none of the document types read (.txt, .rtf");
        const QString notWord = QStringLiteral("not a word-processing document");
        QTest::newRow("no file reference") << QByteArrayList{} << "unchanged" << kOldLine << true << ""
                                           << "";
        QTest::newRow("a picture") << QByteArrayList{"Photo.png"} << "picture" << kOldLine << true << "" << notDocument;
        // The teleprompter goes by the extension alone and reads it as text.
        QTest::newRow("a picture, any extension") << QByteArrayList{"Disguised.txt"} << "picture"
                                                  << "*" << true << ""
                                                  << "";
        // The document keeps the line breaks, while the teleprompter shows one line and turns each
        // break into a space. The break at the end of the file becomes a space as well, hence the
        // blank after "second line".
        QTest::newRow("txt") << QByteArrayList{"Notes.txt"} << "first line\nsecond line\n"
                             << "first line second line " << true << ""
                             << "";
        QTest::newRow("TXT") << QByteArrayList{"Notes.TXT"} << "upper case\nextension\n"
                             << "upper case extension " << true << ""
                             << "";
        QTest::newRow("Txt is not accepted")
            << QByteArrayList{"Notes.Txt"} << "unchanged" << kOldLine << true << notPicture << notDocument;
        QTest::newRow("rtfd read as plain text") << QByteArrayList{"Script.rtfd"} << "read as plain text\n"
                                                 << "read as plain text " << true << ""
                                                 << "";
        // The blank after \par ends the control word and is no text, so "next" starts its line
        // without one. The blank after the closing brace is text and stays between "Bold" and
        // "words".
        QTest::newRow("rtf") << QByteArrayList{"Script.rtf"} << "Bold words\nnext"
                             << "Bold words next" << true << ""
                             << "";
        QTest::newRow("html") << QByteArrayList{"Page.html"} << "Hello page"
                              << "Hello page" << true << ""
                              << "";
        QTest::newRow("docx that is no zip: reader error")
            << QByteArrayList{"Broken.docx"} << "unchanged" << kOldLine << false << notWord << notWord;
        QTest::newRow("doc that is not OOXML: reader error")
            << QByteArrayList{"Letter.doc"} << "unchanged" << kOldLine << false << notWord << notWord;
        QTest::newRow("another extension")
            << QByteArrayList{"Notes.md"} << "unchanged" << kOldLine << true << notPicture << notDocument;
        // The other two files would have left traces: Notes.txt has different words, and Photo.png
        // would have put a picture into the document.
        QTest::newRow("three files: only the first")
            << QByteArrayList{"Notes.TXT", "Notes.txt", "Photo.png"} << "upper case\nextension\n"
            << "upper case extension " << true << ""
            << "";
        const QString missing = QStringLiteral("No such file or directory");
        // The reason expected is the system's own text for the error, here and for the file no one
        // may read, so the rows rely on messages in English.
        QTest::newRow("a missing file") << QByteArrayList{"Gone.txt"} << "unchanged" << kOldLine << false << missing
                                        << missing;

        // Neither view waits on what is not a regular file, nor reads more
        // than a script may hold.
        const QString pipe = QStringLiteral("it is a named pipe, not a file");
        const QString device = QStringLiteral("it is a device, not a file");
        const QString folder = QStringLiteral("it is a folder");
        const QString tooLarge = QStringLiteral("it is larger than 256 MB");
        const QString denied = QStringLiteral("Permission denied");
        QTest::newRow("a named pipe called .txt")
            << QByteArrayList{"Pipe.txt"} << "unchanged" << kOldLine << false << pipe << pipe;
        QTest::newRow("a .txt link to /dev/zero")
            << QByteArrayList{"Zero.txt"} << "unchanged" << kOldLine << false << device << device;
        QTest::newRow("a .txt link to /dev/urandom")
            << QByteArrayList{"Random.txt"} << "unchanged" << kOldLine << false << device << device;
        QTest::newRow("a folder called .rtfd")
            << QByteArrayList{"Package.rtfd"} << "unchanged" << kOldLine << false << folder << folder;
        QTest::newRow("a sparse file past the limit")
            << QByteArrayList{"Huge.txt"} << "unchanged" << kOldLine << false << tooLarge << tooLarge;
        QTest::newRow("a file no one may read")
            << QByteArrayList{"Locked.txt"} << "unchanged" << kOldLine << false << denied << denied;
        QTest::newRow("a name that is not UTF-8") << QByteArrayList{DropFiles::kLatin1Name} << "Bonjour\n"
                                                  << "Bonjour " << true << ""
                                                  << "";
    }

    void dropsFollowTheDecisionTable()
    {
        QFETCH(QByteArrayList, dropped);
        QFETCH(QString, document);
        QFETCH(QString, line);
        QFETCH(bool, teleprompterAnswer);
        QFETCH(QString, documentLog);
        QFETCH(QString, teleprompterLog);
        // Tries the file itself instead of asking for the user's id, so any privilege that gets
        // past permissions is noticed. QSKIP leaves out this row; the rest of the table still
        // runs.
        if (dropped == QByteArrayList{"Locked.txt"}
            && QFile(m_files.path(QStringLiteral("Locked.txt"))).open(QIODevice::ReadOnly))
            QSKIP("this user reads files whatever their permissions say (root)");

        // A read without bound fails this suite rather than the machine.
        const AddressSpaceLimit memory(kReadHeadroom);
        // Built after the memory limit and therefore destroyed before it, so the limit holds for
        // as long as the fixture and its views exist.
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(kOldScript);
        c.myScroll->setText(kOldLine);
        std::unique_ptr<QMimeData> data(dropped.isEmpty() ? new QMimeData : m_files.drag(dropped));
        // Gives the drag some content that is not a file, so the row tests a drag without URLs
        // rather than one with nothing in it.
        if (dropped.isEmpty())
            data->setText(QStringLiteral("dragged words, no file"));
        const QString shownName = dropped.isEmpty() ? QString() : QFile::decodeName(dropped.constFirst());
        QStringList &log = f.test.log->lines;
        // Setting up the fixture may have logged lines of its own; verifyLog must count those of
        // the drop alone.
        log.clear();

        // The document answers true in each row, even where the file turns out unreadable, because
        // the read is still to come when the call returns. Failure shows in the log and in the
        // unchanged text.
        QVERIFY(c.documentView->performDragOperation(data.get()));
        // Runs the event loop, which brings the result of the read back. Checking the text without
        // this wait would find the old script in every row.
        QTRY_VERIFY(!c.documentView->isReadingDrop());
        if (document == QLatin1String("unchanged")) {
            QCOMPARE(c.documentView->toPlainText(), kOldScript);
        } else if (document == QLatin1String("picture")) {
            QVERIFY(c.documentView->toPlainText().startsWith(kOldScript));
            QCOMPARE(pictureCount(*c.documentView->document()), 1);
        } else {
            QCOMPARE(c.documentView->toPlainText(), document);
        }
        // Holds for refused and unreadable files too: filePath follows the last file dropped, not
        // the last one taken. The expected value is decoded the same way, so the Latin-1 name
        // compares equal although the decoding loses its odd byte.
        if (!dropped.isEmpty())
            QCOMPARE(c.documentView->filePath, QFile::decodeName(m_files.pathBytes(dropped.constFirst())));
        verifyLog(log, shownName, documentLog);
        if (!documentLog.isEmpty())
            QVERIFY(log.constFirst().contains(QLatin1String("into the document")));
        log.clear();

        // No wait follows here. The teleprompter has read the file by the time the call returns,
        // which is how its answer can tell of a read that failed.
        QCOMPARE(c.myScroll->performDragOperation(data.get()), teleprompterAnswer);
        // The row with "*" reads the bytes of a PNG as text, so there is no fixed line to expect,
        // just one that differs from the old.
        if (line == QLatin1String("*"))
            QVERIFY(c.myScroll->text() != kOldLine);
        else
            QCOMPARE(c.myScroll->text(), line);
        // A drop on one view never reaches the other.
        if (document == QLatin1String("unchanged"))
            QCOMPARE(c.documentView->toPlainText(), kOldScript);
        verifyLog(log, shownName, teleprompterLog);
        if (!teleprompterLog.isEmpty())
            QVERIFY(log.constFirst().contains(QLatin1String("into the teleprompter")));
    }

    // The file is read off the main thread; what it gives is taken only if
    // nothing came in between. Results come back through the event loop, so
    // what the test does right after the drop always comes first.
    void dropsInBetweenTheReadAndItsResult_data()
    {
        QTest::addColumn<QString>("meanwhile"); // what happens right after the drop
        QTest::addColumn<QString>("document");  // the text at the end; "picture": the old one and a picture
        QTest::addColumn<QString>("why");       // what the log says of the first drop
        // The three rows start with the same picture. With nothing in between it is added; a typed
        // change or a second drop makes its result stale, and then it must leave no trace but one
        // line in the log.
        QTest::newRow("nothing") << ""
                                 << "picture"
                                 << "";
        QTest::newRow("the user types") << "type" << kOldScript + QStringLiteral(" And more.")
                                        << "the document changed";
        QTest::newRow("another file dropped") << "drop"
                                              << "first line\nsecond line\n"
                                              << "Notes.txt was dropped before it was read";
    }

    void dropsInBetweenTheReadAndItsResult()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, document);
        QFETCH(QString, why);
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(kOldScript);
        QSignalSpy read(c.documentView, &myDocView::dropRead);
        std::unique_ptr<QMimeData> picture(m_files.drag({"Photo.png"}));
        std::unique_ptr<QMimeData> text(m_files.drag({"Notes.txt"}));
        f.test.log->lines.clear();

        QVERIFY(c.documentView->performDragOperation(picture.get()));
        // While it reads, the view says so, and the highlight is gone.
        QVERIFY(c.documentView->isReadingDrop());
        // The viewport is the widget under the pointer, so its cursor is the one the user sees,
        // not that of the view around it.
        QCOMPARE(c.documentView->viewport()->cursor().shape(), Qt::BusyCursor);
        QCOMPARE(c.documentView->palette().color(QPalette::Base), c.documentView->MercuryColor);
        if (meanwhile == QLatin1String("type")) {
            // Edits through a cursor of its own on the document, as typing would change it,
            // without moving the caret of the view.
            QTextCursor end(c.documentView->document());
            end.movePosition(QTextCursor::End);
            end.insertText(QStringLiteral(" And more."));
        } else if (meanwhile == QLatin1String("drop")) {
            QVERIFY(c.documentView->performDragOperation(text.get()));
        }
        QTRY_VERIFY(!c.documentView->isReadingDrop());

        // A read is reported even when its result is thrown away: two drops give two signals, the
        // stale picture's among them.
        QCOMPARE(read.count(), meanwhile == QLatin1String("drop") ? 2 : 1);
        if (document == QLatin1String("picture")) {
            QVERIFY(c.documentView->toPlainText().startsWith(kOldScript));
            QCOMPARE(pictureCount(*c.documentView->document()), 1);
        } else {
            // The exact text and the count of 0 together show that the late picture was neither
            // added nor left behind under the new text.
            QCOMPARE(c.documentView->toPlainText(), document);
            QCOMPARE(pictureCount(*c.documentView->document()), 0);
        }
        // The log holds one line at most for both drops, and it names Photo.png. In the row with
        // the second drop this also proves that Notes.txt was taken without a complaint.
        verifyLog(f.test.log->lines, QStringLiteral("Photo.png"), why);
        QCOMPARE(c.documentView->viewport()->cursor().shape(), Qt::IBeamCursor);
    }

    // A PDF that Poppler would search for half a minute: the drop returns at
    // once, the main thread goes on, and the read ends at its time limit.
    void aSlowReadEndsAtItsTimeLimit()
    {
        // Short, to keep the suite quick. The message checked at the end is made from it: 300 ms
        // reads "0.3 seconds", so the two change together.
        const std::chrono::milliseconds limit(300);
        DroppedFileReader reader(limit);
        QSignalSpy finished(&reader, &DroppedFileReader::finished);
        QElapsedTimer clock;
        qint64 longestStall = 0;
        qint64 lastTick = 0;
        QTimer ticks;
        // Measures the longest gap between two ticks. With a tick due every 10 ms, a blocked main
        // thread shows up as one long gap, and time spent inside read() counts as well, since the
        // first gap runs from the start of the clock.
        connect(&ticks, &QTimer::timeout, this, [&] {
            longestStall = std::max(longestStall, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        // The timer may start before the clock because no tick is delivered until the event loop
        // runs, in the wait further down.
        ticks.start(10);
        clock.start();
        reader.read(m_files.pathBytes("Sparse.pdf"));
        QVERIFY2(clock.elapsed() < 100, "the drop waits for no read");
        QVERIFY(reader.isReading());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        const qint64 took = clock.elapsed();
        // From 300 to 2300 ms. The lower bound shows that the time limit ended the read and not an
        // early error; the upper one leaves room for a busy machine.
        QVERIFY2(took >= limit.count() && took < limit.count() + 2000, qPrintable(QString::number(took)));
        QVERIFY2(longestStall < 250, qPrintable(QStringLiteral("the main thread stood still %1 ms").arg(longestStall)));
        // The second argument of the signal carries the result. A read that ran out of time brings
        // no picture and no type, just the problem.
        const auto read = finished.constFirst().at(1).value<DroppedFileRead>();
        QVERIFY(read.picture.isNull());
        QVERIFY(!read.type);
        QCOMPARE(read.problem, QStringLiteral("reading it took longer than 0.3 seconds"));
        QVERIFY(!reader.isReading());
    }

    // What is read is bounded by the limit, whatever size the file claims:
    // files under /proc claim none at all.
    void readingStopsPastTheLimit_data()
    {
        QTest::addColumn<QByteArray>("file"); // a /proc file, or empty: one of `size` bytes made here
        QTest::addColumn<qint64>("size");     // what the file claims
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("taken");
        // The limit itself is still allowed: 64 bytes of 64 are taken, 65 are not.
        QTest::newRow("as much as the limit") << QByteArray() << qint64(64) << qint64(64) << true;
        QTest::newRow("one byte past the limit") << QByteArray() << qint64(65) << qint64(64) << false;
        // A check of the claimed size would let this file pass, as 0 is below 64. The refusal has
        // to come from counting what is really read.
        QTest::newRow("claims nothing, holds more")
            << QByteArray("/proc/self/maps") << qint64(0) << qint64(64) << false;
        // The reverse case: a claim of 0 must not be taken for an empty file. The limit of 1 <<
        // 20, or 1048576 bytes, is far more than this file holds.
        QTest::newRow("claims nothing, holds less")
            << QByteArray("/proc/self/stat") << qint64(0) << qint64(1 << 20) << true;
    }

    void readingStopsPastTheLimit()
    {
        QFETCH(QByteArray, file);
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(bool, taken);
        // Stays empty for the /proc files, and the end of the test uses that to choose which check
        // applies.
        QByteArray contents;
        if (file.isEmpty()) {
            // The letters run from a to z and start over, so lost or shifted bytes would show. For
            // 64 bytes the last one is 'a' + 63 % 26, which is 'l'.
            for (qint64 i = 0; i < size; ++i)
                contents.append(char('a' + i % 26));
            m_files.write(QStringLiteral("Sized.txt"), contents);
            file = m_files.pathBytes("Sized.txt");
        }
        QFile opened;
        // The function returns the problem as text, so no text means that the file is open and
        // ready in `opened`.
        QCOMPARE(openRegularFile(file, opened), QString());
        QCOMPARE(opened.size(), size);

        QString why;
        // Without a value the file was too large, and `why` then holds the reason. A refused file
        // gives no part of its contents.
        const std::optional<QByteArray> bytes = readAtMost(opened, limit, &why);
        QCOMPARE(bytes.has_value(), taken);
        if (!taken) {
            // The start of the message is enough here, since the limit in this test differs from
            // the one used for scripts.
            QVERIFY2(why.startsWith(QLatin1String("it is larger than ")), qPrintable(why));
        } else if (contents.isEmpty()) {
            // /proc/self/stat begins with this process's id.
            const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
            QVERIFY2(bytes->startsWith(pid + " ("), bytes->constData());
        } else {
            QCOMPARE(*bytes, contents);
        }
    }

    // The reader's end (the program's) stops a read under way and waits for
    // its thread, which gives up at once: a quit is not held up.
    void aReadUnderWayEndsWithTheReader()
    {
        // Held by pointer so that the test can choose the moment of destruction and time it.
        auto reader = std::make_unique<DroppedFileReader>();
        // Taken before the read starts, so the difference below is what has been read since. The
        // 64 MB waited for are one part in 32 of the file: the search is well under way and far
        // from its end.
        const qint64 before = bytesReadSoFar();
        reader->read(m_files.pathBytes("Sparse.pdf"));
        // Well into Poppler's search of the file.
        QTRY_VERIFY(bytesReadSoFar() - before > 64 * 1024 * 1024);
        QVERIFY(reader->isReading());
        QElapsedTimer clock;
        clock.start();
        // Destroys the reader with its thread still at work. The second allowed is much less than
        // the rest of the search would take, so a destructor that waited for the whole read would
        // fail here.
        reader.reset();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    void pictureLandsAfterTheLastCharacter()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(kOldScript);
        QTextCursor caret(c.documentView->document());
        // The caret stands inside the first word, so a picture put at the caret would split the
        // script and fail the last check.
        caret.setPosition(3);
        c.documentView->setTextCursor(caret);
        std::unique_ptr<QMimeData> data(filesDrag({m_files.path(QStringLiteral("Photo.png"))}));
        QVERIFY(c.documentView->performDragOperation(data.get()));
        QTRY_VERIFY(!c.documentView->isReadingDrop());
        const QTextBlock last = c.documentView->document()->lastBlock();
        // Walks the last block to its final fragment. A picture has a character format of its own
        // and so forms a separate fragment; finding it here means that no text follows it.
        QTextBlock::iterator it = last.begin();
        QTextFragment final;
        for (; !it.atEnd(); ++it)
            final = it.fragment();
        QVERIFY(final.charFormat().isImageFormat());
        // The width of the file's picture, so it went in at its own size.
        QCOMPARE(final.charFormat().toImageFormat().width(), 40.0);
        QVERIFY(c.documentView->toPlainText().startsWith(kOldScript));
    }

    void replacingTheDocumentCanBeUndone()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(kOldScript);
        std::unique_ptr<QMimeData> picture(filesDrag({m_files.path(QStringLiteral("Photo.png"))}));
        c.documentView->performDragOperation(picture.get());
        // The picture has to be in the document before the next drop. Dropped while the first read
        // was under way, Notes.txt would make its result stale, and there would be no picture to
        // bring back.
        QTRY_VERIFY(!c.documentView->isReadingDrop());
        std::unique_ptr<QMimeData> text(filesDrag({m_files.path(QStringLiteral("Notes.txt"))}));
        c.documentView->performDragOperation(text.get());
        QTRY_VERIFY(!c.documentView->isReadingDrop());
        QCOMPARE(pictureCount(*c.documentView->document()), 0); // pictures go with the old content
        // A single undo has to restore both the script and the picture, so the replacement must
        // stay one step in the undo history.
        c.documentView->undo();
        QVERIFY(c.documentView->toPlainText().startsWith(kOldScript));
        QCOMPARE(pictureCount(*c.documentView->document()), 1);
    }

    void highlightComesAndGoes_data()
    {
        QTest::addColumn<bool>("dropIt");
        QTest::addColumn<QString>("file");
        QTest::newRow("drag leaves") << false << "Notes.txt";
        QTest::newRow("dropped") << true << "Notes.txt";
        // A drop that fails must clear the highlight just as one that succeeds.
        QTest::newRow("dropped, reader error") << true << "Broken.docx";
    }

    void highlightComesAndGoes()
    {
        QFETCH(bool, dropIt);
        QFETCH(QString, file);
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        // A lowered transparency comes back exactly.
        c.scrollDadWindow->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.05f));
        // Read back from the window rather than kept from the line above, so rounding of the
        // colour's parts cannot upset the comparison at the end.
        const QColor lowered = c.scrollDadWindow->backgroundColor();
        const QColor appearance = c.documentView->palette().color(QPalette::Base);
        std::unique_ptr<QMimeData> data(filesDrag({m_files.path(file)}));

        // A text view receives its drags through the viewport, while the teleprompter's view takes
        // them itself. Qt sends no drop to a widget that did not accept the enter event, so
        // acceptance is checked as well.
        for (QWidget *target :
             {static_cast<QWidget *>(c.documentView->viewport()), static_cast<QWidget *>(c.myScroll)}) {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QVERIFY(enter.isAccepted());
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
        }
        // The document shows the highlight in its own palette, the teleprompter in the background
        // of its window, so the two are checked and restored in different places.
        QCOMPARE(c.documentView->palette().color(QPalette::Base), kDropHighlightColor);
        QCOMPARE(c.scrollDadWindow->backgroundColor(), kDropHighlightColor);

        // Qt delivers a drag's leave and drop only while a real drag runs.
        if (dropIt) {
            c.documentView->performDragOperation(data.get());
            c.myScroll->performDragOperation(data.get());
        } else {
            c.documentView->draggingExited();
            c.myScroll->draggingExited();
        }
        // Checked before the event loop runs again: the highlight goes with the drop itself and
        // does not wait for the file to be read.
        QCOMPARE(c.documentView->palette().color(QPalette::Base), appearance);
        QCOMPARE(c.scrollDadWindow->backgroundColor(), lowered);
        // Also once the file is read.
        QTRY_VERIFY(!c.documentView->isReadingDrop());
        QCOMPARE(c.documentView->palette().color(QPalette::Base), appearance);
    }

    void rulerTogglesUseAndVisibilityTogether()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        QVERIFY(c.documentView->isRulerVisible());
        QVERIFY(c.documentView->usesRuler());
        // The first press turns both off and the second turns both on. They are checked in pairs
        // because either could change without the other: a hidden ruler might still act on the
        // text.
        c.stylespress();
        QVERIFY(!c.documentView->isRulerVisible());
        QVERIFY(!c.documentView->usesRuler());
        c.stylespress();
        QVERIFY(c.documentView->isRulerVisible());
        QVERIFY(c.documentView->usesRuler());
    }

    void rulerEditsTheTextAtTheCaret()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        RulerView *ruler = c.documentView->ruler();
        c.documentView->setPlainText(QStringLiteral("make this bold"));
        // The buttons act on the selection, so the whole text is selected first.
        c.documentView->selectAll();
        ruler->boldButton()->click();
        ruler->alignButton(Qt::AlignHCenter)->click();
        QTextCursor check(c.documentView->document());
        // charFormat() describes the character before the cursor, so position 2 looks at the "a"
        // of "make", well inside the changed text.
        check.setPosition(2);
        QVERIFY(check.charFormat().font().bold());
        // The mask keeps the horizontal part, as an alignment value can carry vertical flags too.
        QCOMPARE(check.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        ruler->scale()->addTabAt(ruler->scale()->width() / 2);
        QCOMPARE(c.documentView->textCursor().blockFormat().tabPositions().size(), 1);
        // Put out of use, it leaves the text alone.
        c.stylespress();
        // The whole text is still selected, so a working button would make it italic. The cursor
        // `check` reads the live document and sees any change.
        ruler->italicButton()->click();
        QVERIFY(!check.charFormat().font().italic());
    }

    void rollStartsStopsAndRewinds()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        // Long enough to reach past the window, or the scroll bar would have nowhere to go.
        c.documentView->setPlainText(QString(QStringLiteral("a line of the script\n")).repeated(300));

        c.verticalScroll();
        QCOMPARE(c.toggleVerticalButton->text(), QStringLiteral("STOP"));
        QVERIFY(c.scrollTimer && c.scrollTimer->isActive());
        QCOMPARE(c.scrollTimer->interval(), 50);
        QCOMPARE(c.toggleVerticalButton->palette().color(QPalette::ButtonText), QColor(Qt::red));
        // Calls the tick's function directly: 200 ticks of 50 ms would take 10 seconds. The event
        // loop does not run meanwhile, so the active timer adds no ticks of its own.
        for (int i = 0; i < 200; ++i)
            c.startTheVerticalTimer();
        QVERIFY(c.documentView->verticalScrollBar()->value() > 0);

        c.verticalScroll();
        QCOMPARE(c.toggleVerticalButton->text(), QStringLiteral("Start Scrolling"));
        // Stopping leaves no timer behind, and puts both the target and the text back to 0, so the
        // next start begins from the top.
        QVERIFY(!c.scrollTimer);
        QCOMPARE(c.yy, 0);
        QCOMPARE(c.documentView->verticalScrollBar()->value(), 0);
        QCOMPARE(c.toggleVerticalButton->palette().color(QPalette::ButtonText), QColor(Qt::red));
    }

    void rollStepsByTheFieldsValue()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        c.documentView->setPlainText(QString(QStringLiteral("a line of the script\n")).repeated(400));
        c.verticalScroll();
        QScrollBar *bar = c.documentView->verticalScrollBar();
        const int viewport = c.documentView->viewport()->height();
        // Where the target is placed at the first tick, before the step is added. In a window 600
        // high that is 550, so a step of 3 gives 553.
        const qint32 first = qint32(frameOf(c.textWindow).height()) - 50;

        c.scrollSpeed->setValue(3); // copied into the field
        c.startTheVerticalTimer();
        QCOMPARE(c.yy, first + 3);
        for (int i = 0; i < 150; ++i)
            c.startTheVerticalTimer();
        // One tick before the loop and 150 in it make 151 steps. With a start of 550 the target is
        // 550 + 453 = 1003.
        QCOMPARE(c.yy, first + 3 * 151);
        // Once the target is below the visible part, each tick moves the text by the step.
        QCOMPARE(bar->value(), std::max(0, c.yy - viewport));
        const int before = bar->value();

        // The guard's value is the next tick's step.
        c.scrollCount->setText(QStringLiteral("25"));
        // The field is limited here: 25 typed in becomes a step of 20, which the next tick shows
        // by moving the text 20 further.
        c.controlTextDidChange(c.scrollCount);
        c.startTheVerticalTimer();
        QCOMPARE(bar->value(), before + 20);
        QCOMPARE(c.scrollSpeed->value(), 3); // the field is not copied back
    }

    void rollSumWrapsWithoutOverflowing()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.scrollCount->setText(QStringLiteral("5"));
        // Adding 5 takes two steps to the largest value, one more to the smallest and two beyond
        // it: min + 2. Signed overflow is undefined in C++, so the sum must not be made by plain
        // signed addition.
        c.yy = std::numeric_limits<qint32>::max() - 2;
        c.startTheVerticalTimer();
        QCOMPARE(c.yy, std::numeric_limits<qint32>::min() + 2);
        // Coming back to exactly 0 places the target afresh at the next tick.
        c.yy = -5;
        c.startTheVerticalTimer();
        QCOMPARE(c.yy, 0);
        // A target of 0 also means "not placed yet". This tick therefore starts again from the
        // window's height less 50 and adds the step of 5, instead of going on from 0 to 5.
        c.startTheVerticalTimer();
        QCOMPARE(c.yy, qint32(frameOf(c.textWindow).height()) - 50 + 5);
    }
};

// Makes a full QApplication, which the widgets in these tests need; QTEST_GUILESS_MAIN would not
// do.
QTEST_MAIN(TestDocumentView)
#include "test_document_view.moc"
