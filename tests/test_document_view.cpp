// The document window: file drops on the document and on the teleprompter,
// the ruler toggle and the upward roll.
#include "document/dropped_files.h"
#include "document/my_doc_view.h"
#include "document/ruler_view.h"
#include "platform/window_frames.h"
#include "support/controller_fixture.h"
#include "support/document_facts.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

// Markers put into the two views before a drop. Finding them unchanged afterwards shows that the
// drop replaced nothing.
const QString kOldScript = QStringLiteral("The old script stays here.");
const QString kOldLine = QStringLiteral("the old teleprompter line");

// The caller owns the returned object; the tests hold it in a unique_ptr, since
// performDragOperation is handed a plain pointer. The order of the paths is kept, which matters
// because only the first file counts.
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
    // Names that differ only in case need a case-sensitive file system. Elsewhere the three Notes
    // files would be one, holding the contents written last.
    DropFiles()
    {
        write(QStringLiteral("Notes.txt"), "first line\nsecond line\n");
        write(QStringLiteral("Notes.TXT"), "upper case\nextension\n");
        write(QStringLiteral("Notes.Txt"), "mixed case is not accepted\n");
        write(QStringLiteral("Script.rtfd"), "read as plain text\n");
        write(QStringLiteral("Script.rtf"), "{\\rtf1\\ansi {\\b Bold} words\\par next}");
        write(QStringLiteral("Page.html"), "<html><body><p><b>Hello</b> page</p></body></html>");
        write(QStringLiteral("Broken.docx"), "this is no zip archive");
        write(QStringLiteral("Letter.doc"), "an old binary word file, not Office Open XML");
        write(QStringLiteral("Notes.md"), "# not an accepted extension\n");
        // The width of 40 is checked again in pictureLandsAfterTheLastCharacter, so the two have
        // to change together.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(path(QStringLiteral("Photo.png")));
        picture.save(path(QStringLiteral("Photo.txt.jpg")), "JPEG");
        // A picture whose name says text: the picture test comes first.
        picture.save(path(QStringLiteral("Disguised.txt")), "PNG");
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // A short write counts as a failure too. qFatal ends the whole run, because a missing file
    // would otherwise look like a drop the views refused.
    void write(const QString &name, const QByteArray &contents)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(name));
    }

    // The folder and its files are removed when this object is destroyed, so paths from path() are
    // good only as long as the DropFiles lives.
    QTemporaryDir dir;
};

} // namespace

// The tests call the views' drop handlers and the controller's roll tick directly, without a real
// drag or a running event loop. Each test has its own controller, while the dropped files are
// written once and shared, so a test must not alter them. The drop tests hand one and the same
// drag to the document and to the teleprompter, which apply different rules to it.
class TestDocumentView : public QObject
{
    Q_OBJECT

    DropFiles m_files;

private slots:
    // A file that is refused for its extension leaves both views unchanged, yet the teleprompter
    // still answers true. Its answer is false only in the rows where reading fails: the two broken
    // Word files and the missing file.
    void dropsFollowTheDecisionTable_data()
    {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QString>("document"); // "picture", "unchanged" or the new text
        QTest::addColumn<QString>("line");     // the teleprompter's line afterwards; "*": a new one
        QTest::addColumn<bool>("teleprompterAnswer");

        QTest::newRow("no file reference") << QStringList{} << "unchanged" << kOldLine << true;
        QTest::newRow("a picture") << QStringList{"Photo.png"} << "picture" << kOldLine << true;
        // The teleprompter goes by the extension alone and reads it as text.
        QTest::newRow("a picture, any extension") << QStringList{"Disguised.txt"} << "picture"
                                                  << "*" << true;
        // The teleprompter shows a single line, so each line break becomes a space. The break at
        // the end of the file does too, hence the trailing space in the expected line.
        QTest::newRow("txt") << QStringList{"Notes.txt"} << "first line\nsecond line\n"
                             << "first line second line " << true;
        QTest::newRow("TXT") << QStringList{"Notes.TXT"} << "upper case\nextension\n"
                             << "upper case extension " << true;
        QTest::newRow("Txt is not accepted") << QStringList{"Notes.Txt"} << "unchanged" << kOldLine << true;
        QTest::newRow("rtfd read as plain text") << QStringList{"Script.rtfd"} << "read as plain text\n"
                                                 << "read as plain text " << true;
        // The \par of the RTF source becomes a line break in the document and a space in the
        // teleprompter. No break follows the last word, so neither text has anything after "next".
        QTest::newRow("rtf") << QStringList{"Script.rtf"} << "Bold words\nnext"
                             << "Bold words next" << true;
        QTest::newRow("html") << QStringList{"Page.html"} << "Hello page"
                              << "Hello page" << true;
        QTest::newRow("docx that is no zip: reader error")
            << QStringList{"Broken.docx"} << "unchanged" << kOldLine << false;
        QTest::newRow("doc that is not OOXML: reader error")
            << QStringList{"Letter.doc"} << "unchanged" << kOldLine << false;
        QTest::newRow("another extension") << QStringList{"Notes.md"} << "unchanged" << kOldLine << true;
        // The other two files would show if they were read: Notes.txt has different text, and
        // Photo.png would add a picture.
        QTest::newRow("three files: only the first")
            << QStringList{"Notes.TXT", "Notes.txt", "Photo.png"} << "upper case\nextension\n"
            << "upper case extension " << true;
        QTest::newRow("a missing file") << QStringList{"Gone.txt"} << "unchanged" << kOldLine << false;
    }

    void dropsFollowTheDecisionTable()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QString, document);
        QFETCH(QString, line);
        QFETCH(bool, teleprompterAnswer);

        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(kOldScript);
        c.myScroll->setText(kOldLine);
        QStringList paths;
        for (const QString &name : dropped)
            paths.append(m_files.path(name));
        // The row without files gets a drag that carries words but no URLs, so there is something
        // to drop but no file to read.
        std::unique_ptr<QMimeData> data(paths.isEmpty() ? new QMimeData : filesDrag(paths));
        if (paths.isEmpty())
            data->setText(QStringLiteral("dragged words, no file"));

        // The document answers true in every row, reader errors included. Only the teleprompter's
        // answer tells a failed read apart.
        QVERIFY(c.documentView->performDragOperation(data.get()));
        if (document == QLatin1String("unchanged")) {
            QCOMPARE(c.documentView->toPlainText(), kOldScript);
        } else if (document == QLatin1String("picture")) {
            // A picture is added to the old text, whereas a text file replaces it.
            QVERIFY(c.documentView->toPlainText().startsWith(kOldScript));
            QCOMPARE(pictureCount(*c.documentView->document()), 1);
        } else {
            QCOMPARE(c.documentView->toPlainText(), document);
        }
        // The path is taken over even when the file is refused or cannot be read, and with several
        // files it is the first one's.
        if (!paths.isEmpty())
            QCOMPARE(c.documentView->filePath, paths.constFirst());

        // The same drag goes to the second view, so the first one must not have consumed or
        // changed it.
        QCOMPARE(c.myScroll->performDragOperation(data.get()), teleprompterAnswer);
        if (line == QLatin1String("*"))
            QVERIFY(c.myScroll->text() != kOldLine);
        else
            QCOMPARE(c.myScroll->text(), line);
        // A drop on one view never reaches the other.
        if (document == QLatin1String("unchanged"))
            QCOMPARE(c.documentView->toPlainText(), kOldScript);
    }

    void pictureLandsAfterTheLastCharacter()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(kOldScript);
        QTextCursor caret(c.documentView->document());
        // The caret is put inside the first word, so a picture inserted at the caret would split
        // the script and fail the checks below.
        caret.setPosition(3);
        c.documentView->setTextCursor(caret);
        std::unique_ptr<QMimeData> data(filesDrag({m_files.path(QStringLiteral("Photo.png"))}));
        QVERIFY(c.documentView->performDragOperation(data.get()));
        // An inline picture is a character with an image format. The loop ends with the last
        // fragment of the last block; if the block were empty, the fragment would stay invalid and
        // the image check would fail.
        const QTextBlock last = c.documentView->document()->lastBlock();
        QTextBlock::iterator it = last.begin();
        QTextFragment final;
        for (; !it.atEnd(); ++it)
            final = it.fragment();
        QVERIFY(final.charFormat().isImageFormat());
        QCOMPARE(final.charFormat().toImageFormat().width(), 40.0);
        QVERIFY(c.documentView->toPlainText().startsWith(kOldScript));
    }

    // setPlainText clears the undo history, so the history holds just the two drops.
    void replacingTheDocumentCanBeUndone()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(kOldScript);
        std::unique_ptr<QMimeData> picture(filesDrag({m_files.path(QStringLiteral("Photo.png"))}));
        c.documentView->performDragOperation(picture.get());
        std::unique_ptr<QMimeData> text(filesDrag({m_files.path(QStringLiteral("Notes.txt"))}));
        c.documentView->performDragOperation(text.get());
        QCOMPARE(pictureCount(*c.documentView->document()), 0); // pictures go with the old content
        // A single undo has to bring back both the script and its picture, so replacing the
        // document must be one undo step and not a deletion followed by an insertion.
        c.documentView->undo();
        QVERIFY(c.documentView->toPlainText().startsWith(kOldScript));
        QCOMPARE(pictureCount(*c.documentView->document()), 1);
    }

    // The broken file is listed because the highlight must also go away when reading fails and the
    // view's content stays as it was.
    void highlightComesAndGoes_data()
    {
        QTest::addColumn<bool>("dropIt");
        QTest::addColumn<QString>("file");
        QTest::newRow("drag leaves") << false << "Notes.txt";
        QTest::newRow("dropped") << true << "Notes.txt";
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
        // Read back from the window, so that the later comparison is with the value the window
        // really holds.
        const QColor lowered = c.scrollDadWindow->backgroundColor();
        const QColor appearance = c.documentView->palette().color(QPalette::Base);
        std::unique_ptr<QMimeData> data(filesDrag({m_files.path(file)}));

        // A text view receives its drag events through its viewport, so that is the target for the
        // document. The teleprompter view takes them itself.
        for (QWidget *target :
             {static_cast<QWidget *>(c.documentView->viewport()), static_cast<QWidget *>(c.myScroll)}) {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            // The enter event has to be accepted for Broken.docx as well, so the decision cannot
            // depend on whether the contents can be read.
            QVERIFY(enter.isAccepted());
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
        }
        // The two highlights appear in different places: the document changes the base colour of
        // its palette, the teleprompter the background of its window.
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
        QCOMPARE(c.documentView->palette().color(QPalette::Base), appearance);
        QCOMPARE(c.scrollDadWindow->backgroundColor(), lowered);
    }

    // Visibility and use are separate properties, and one press must change both. The second press
    // shows that the pair returns to its first state.
    void rulerTogglesUseAndVisibilityTogether()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        QVERIFY(c.documentView->isRulerVisible());
        QVERIFY(c.documentView->usesRuler());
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
        c.documentView->selectAll();
        ruler->boldButton()->click();
        ruler->alignButton(Qt::AlignHCenter)->click();
        // This cursor is separate from the view's own, so the selection stays in place for the
        // ruler. It reads the current format at each query, which lets the same cursor serve the
        // italic check at the end. Position 2 reports the format of the second character.
        QTextCursor check(c.documentView->document());
        check.setPosition(2);
        QVERIFY(check.charFormat().font().bold());
        // The mask drops the vertical alignment flags, so that only the horizontal part is
        // compared.
        QCOMPARE(check.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        ruler->scale()->addTabAt(ruler->scale()->width() / 2);
        QCOMPARE(c.documentView->textCursor().blockFormat().tabPositions().size(), 1);
        // Put out of use, it leaves the text alone.
        c.stylespress();
        // The whole text is still selected, so a ruler still in use would make it italic.
        ruler->italicButton()->click();
        QVERIFY(!check.charFormat().font().italic());
    }

    void rollStartsStopsAndRewinds()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        // Enough lines to exceed the viewport; with a short text the scroll bar would have no
        // range and stay at 0.
        c.documentView->setPlainText(QString(QStringLiteral("a line of the script\n")).repeated(300));

        // The timer is started but no events are processed, so it does not fire here and the 200
        // calls below are the only ticks.
        c.verticalScroll();
        QCOMPARE(c.toggleVerticalButton->text(), QStringLiteral("STOP"));
        QVERIFY(c.scrollTimer && c.scrollTimer->isActive());
        QCOMPARE(c.scrollTimer->interval(), 50);
        QCOMPARE(c.toggleVerticalButton->palette().color(QPalette::ButtonText), QColor(Qt::red));
        for (int i = 0; i < 200; ++i)
            c.startTheVerticalTimer();
        QVERIFY(c.documentView->verticalScrollBar()->value() > 0);

        c.verticalScroll();
        QCOMPARE(c.toggleVerticalButton->text(), QStringLiteral("Start Scrolling"));
        QVERIFY(!c.scrollTimer);
        // Stopping resets the target as well as the scroll bar. A tick that finds yy at 0 places
        // the target afresh, so the next roll begins at the top.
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
        // The target starts 50 above the height of the window's frame: 256 for a frame 306 high.
        // The first tick already adds the step, which gives 259 with a step of 3.
        const qint32 first = qint32(frameOf(c.textWindow).height()) - 50;

        c.scrollSpeed->setValue(3); // copied into the field
        c.startTheVerticalTimer();
        QCOMPARE(c.yy, first + 3);
        for (int i = 0; i < 150; ++i)
            c.startTheVerticalTimer();
        // One tick came before the loop and 150 in it. With a start of 256 the target is now 256 +
        // 453 = 709.
        QCOMPARE(c.yy, first + 3 * 151);
        // Once the target is below the visible part, each tick moves the text by the step.
        QCOMPARE(bar->value(), std::max(0, c.yy - viewport));
        const int before = bar->value();

        // The guard's value is the next tick's step.
        c.scrollCount->setText(QStringLiteral("25"));
        // The guard is called by hand, as it would be after an edit. It limits the 25 to 20, and
        // the next tick moves the bar by that 20.
        c.controlTextDidChange(c.scrollCount);
        c.startTheVerticalTimer();
        QCOMPARE(bar->value(), before + 20);
        QCOMPARE(c.scrollSpeed->value(), 3); // the field is not copied back
    }

    // The ticks are called without starting the roll, so they must work without a scroll timer.
    void rollSumWrapsWithoutOverflowing()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.scrollCount->setText(QStringLiteral("5"));
        c.yy = std::numeric_limits<qint32>::max() - 2;
        c.startTheVerticalTimer();
        // The step of 5 takes 2147483645 to 2147483650, which is 2147483648 past zero plus 2, so
        // it wraps to the minimum plus 2. Signed overflow is undefined in C++, so the addition has
        // to be done in an unsigned or wider type.
        QCOMPARE(c.yy, std::numeric_limits<qint32>::min() + 2);
        // Coming back to exactly 0 places the target afresh at the next tick.
        c.yy = -5;
        c.startTheVerticalTimer();
        QCOMPARE(c.yy, 0);
        c.startTheVerticalTimer();
        // Zero doubles as the mark for a target not yet placed. For a frame 306 high this tick
        // gives 256 + 5 = 261, not 0 + 5.
        QCOMPARE(c.yy, qint32(frameOf(c.textWindow).height()) - 50 + 5);
    }
};

// One test object serves the whole run, so its folder of dropped files is written once and lasts
// until the last test has finished.
QTEST_MAIN(TestDocumentView)
#include "test_document_view.moc"
