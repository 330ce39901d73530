// The Office Open XML reader: text, formatting, tables, lists and pictures
// of small documents built here, and the ways a hostile archive must fail.
#include "document/docx_reader.h"
#include "support/document_facts.h"
#include "support/word_xml.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBrush>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>
#include <QtEndian>

namespace {

using Parts = QList<QPair<QString, QByteArray>>;

// An XML declaration may stand only at the very start, so it has to go before a row can put its
// own declaration and document type in front. The text must contain "<w:document".
QByteArray withoutDeclaration(const QByteArray &xml)
{
    return xml.mid(xml.indexOf("<w:document"));
}

// A zip of the parts, in order, written the way QuaZip writes by default
// (deflated, sizes in data descriptors).
QByteArray zip(const Parts &parts, int level = Z_DEFAULT_COMPRESSION, const char *password = nullptr)
{
    QByteArray bytes;
    // The archive writes through the buffer into `bytes`, which is a complete zip only after
    // archive.close() has added the central directory. Returning earlier would give a file no
    // reader can open.
    QBuffer buffer(&bytes);
    QuaZip archive(&buffer);
    // The helper runs while rows are being built, where no test result can be returned, so a
    // failure ends the whole program.
    if (!archive.open(QuaZip::mdCreate))
        qFatal("cannot create a zip in memory");
    for (const auto &[name, data] : parts) {
        QuaZipFile file(&archive);
        // Level 0 means stored, not deflated at level 0, so the method has to change along with
        // the level.
        const int method = level == 0 ? 0 : Z_DEFLATED;
        // A null password leaves the part unencrypted. Each part is closed before the next is
        // opened, since a zip is written one entry at a time.
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), password, 0, method, level))
            qFatal("cannot add a part to the zip");
        file.write(data);
        file.close();
    }
    archive.close();
    return bytes;
}

// `extra` adds parts after the main one, under full names from the package root. It does not
// replace the main part; a row that needs another main part calls zip() itself.
QByteArray docx(const QByteArray &body, const Parts &extra = {})
{
    return zip(Parts{{QStringLiteral("word/document.xml"), documentXml(body)}} + extra);
}

// Rewrites the uncompressed size the central directory states for a part.
QByteArray withStatedSize(QByteArray archive, const QByteArray &name, quint32 size)
{
    // Walks the central directory headers by their signature. In each, the uncompressed size is at
    // offset 24, the name's length at 28 and the name at 46, all numbers little-endian and at
    // unaligned addresses, hence the qFromLittleEndian reads.
    for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0; at = archive.indexOf("PK\x01\x02", at + 4)) {
        const auto *header = reinterpret_cast<const uchar *>(archive.constData() + at);
        const quint16 nameLength = qFromLittleEndian<quint16>(header + 28);
        if (archive.mid(at + 46, nameLength) == name) {
            // Only the central directory is changed. The local header, the data and the checksum
            // stay as written, so the archive now contradicts itself. Calls can be nested to
            // change several parts.
            qToLittleEndian<quint32>(size, archive.data() + at + 24);
            return archive;
        }
    }
    // A misspelt part name in a row must not pass as an unchanged archive, so it stops the run.
    qFatal("no such part in the archive");
    return archive;
}

// Reads a document of the current row's body; true when it reads and its
// text is the row's expected one.
bool readsAsExpected(ReadResult *result)
{
    // QFETCH reads from the row of whichever test is running, so a caller's data function must
    // have a QByteArray column "body" and a QString column "expected".
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    *result = readOfficeOpenXml(docx(body));
    if (!*result) {
        // QVERIFY2 and QCOMPARE return from the function they stand in without a value, which a
        // function returning bool cannot do, so the functions behind them are called directly. A
        // failure is recorded here but does not leave the calling test: the caller has to return
        // when it gets false.
        QTest::qFail(qPrintable(result->error), __FILE__, __LINE__);
        return false;
    }
    return QTest::qCompare(blockText(*result->document), expected, "text", "expected", __FILE__, __LINE__);
}

QTextTable *firstTable(QTextDocument &document)
{
    // Goes through the blocks in document order until one lies in a table. currentTable() gives
    // the innermost table at that place. The result is null when the document has no table, which
    // callers check before use.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (QTextTable *table = QTextCursor(block).currentTable())
            return table;
    }
    return nullptr;
}

QString cellText(const QTextTableCell &cell)
{
    // The selection runs over the cell's whole content. selectedText() marks the ends of
    // paragraphs with U+2029, turned into a slash here, so a cell of two paragraphs reads "p1/p2"
    // and one paragraph has no slash.
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('/'));
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before it is encoded.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Lists 1 and 3 share definition 0 and so its counters; list 3 restarts the first level at 5. List
// 2 is a Symbol bullet with no start. The third level's text names the first level and skips the
// second, giving labels such as "2.I". Only the first level has an indent, 720 twips with 360
// hanging, which the paragraph format test relies on.
const QByteArray kListNumbering = numberingXml(
    "<w:abstractNum w:abstractNumId=\"0\">"
    "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"
    "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%2)\"/></w:lvl>"
    "<w:lvl w:ilvl=\"2\"><w:start w:val=\"1\"/><w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1.%3\"/></w:lvl>"
    "</w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"1\">"
    "<w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\xef\x82\xb7\"/>"
    "<w:rPr><w:rFonts w:ascii=\"Symbol\" w:hAnsi=\"Symbol\"/></w:rPr></w:lvl>"
    "</w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
    "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/>"
    "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/></w:lvlOverride></w:num>");

// `text` is not escaped. A numId of 0 is how a paragraph says that it belongs to no list.
QByteArray listItem(int numId, int level, const QByteArray &text)
{
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + QByteArray::number(level) + "\"/><w:numId w:val=\""
           + QByteArray::number(numId) + "\"/></w:numPr></w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

QByteArray nestedTables(int depth, const QByteArray &innermost)
{
    QByteArray xml = innermost;
    // Wraps from the inside out. The empty paragraph after each table is there because a cell has
    // to end with a paragraph, so a depth of 20 also leaves 20 empty paragraphs after the
    // innermost content.
    for (int i = 0; i < depth; ++i)
        xml = "<w:tbl><w:tr><w:tc>" + xml + "</w:tc></w:tr></w:tbl><w:p/>";
    return xml;
}

} // namespace

// Qt Test runs each slot once per row of the slot of the same name with _data. Apart from the
// zip-level rows, each row builds a small document in memory, so no sample files are needed, and
// the results are checked on the QTextDocument that comes out.
class TestDocxReader : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void runFormat_data();
    void runFormat();
    void paragraphFormat_data();
    void paragraphFormat();
    void textBox_data();
    void textBox();
    void ruby_data();
    void ruby();
    void themeFonts_data();
    void themeFonts();
    void contextualSpacing_data();
    void contextualSpacing();
    void table_data();
    void table();
    void tableStyle_data();
    void tableStyle();
    void tableWidth_data();
    void tableWidth();
    void picture_data();
    void picture();
    void errors_data();
    void errors();
};

void TestDocxReader::text_data()
{
    // A whole archive, not just a body, so that rows can also vary the parts, their names and the
    // namespace.
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("expected");

    QTest::newRow("paragraphs and runs") << docx(paragraph("One")
                                                 + "<w:p><w:r><w:t>Tw</w:t></w:r><w:r><w:t>o</w:t></w:r></w:p>")
                                         << QStringLiteral("One\nTwo");
    // The middle paragraph has no run at all and still has to give a block of its own.
    QTest::newRow("empty paragraph kept")
        << docx(paragraph("A") + "<w:p/>" + paragraph("B")) << QStringLiteral("A\n\nB");
    // The XML is tokenized a slice at a time: text and tags that straddle
    // a slice's end come out whole.
    const QByteArray longText = QByteArray(300 * 1024, 'a') + "&amp;&#x263A;" + QByteArray(300 * 1024, 'b');
    // The two references sit 307200 characters into the text, with as many after them, so a piece
    // lost or read twice at the end of a slice shows in the comparison. The short second run
    // checks that its preserved leading space survives after the long one.
    QTest::newRow("text longer than a slice")
        << docx(paragraph(longText) + "<w:p><w:r><w:t xml:space=\"preserve\"> end</w:t></w:r></w:p>")
        << QString(300 * 1024, QLatin1Char('a')) + QStringLiteral("&\u263A") + QString(300 * 1024, QLatin1Char('b'))
               + QStringLiteral("\n end");
    // An empty body is a valid document: reading succeeds and gives a single empty block.
    QTest::newRow("empty body") << docx("") << QString();
    // The second run's text lacks xml:space, so its " b " is trimmed to "b", while the first keeps
    // both its spaces.
    QTest::newRow("spaces kept only where preserved")
        << docx("<w:p><w:r><w:t xml:space=\"preserve\"> a </w:t></w:r><w:r><w:t> b </w:t></w:r></w:p>")
        << QStringLiteral(" a b");
    // Line breaks and carriage returns both become U+2028, which breaks the line inside a block,
    // so the whole run stays one paragraph.
    QTest::newRow("tab, break, carriage return")
        << docx("<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:r></w:p>")
        << QStringLiteral("a\tb\u2028c\u2028d");
    QTest::newRow("page break splits the paragraph")
        << docx("<w:p><w:r><w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t></w:r></w:p>") << QStringLiteral("a\nb");
    // A break before the first text or after the last one must not leave an empty block, so three
    // paragraphs stay three. Only a break with text on both sides splits.
    QTest::newRow("page break at either end adds no paragraph")
        << docx(paragraph("a") + "<w:p><w:r><w:br w:type=\"page\"/></w:r><w:r><w:t>b</w:t></w:r></w:p>"
                + "<w:p><w:r><w:t>c</w:t><w:br w:type=\"page\"/></w:r></w:p>")
        << QStringLiteral("a\nb\nc");
    // w:char is hexadecimal, and its meaning depends on the font: F061 in Symbol is a Greek alpha
    // and F0FC in Wingdings a tick, while 0041 in an ordinary font is simply A. The two hyphens
    // become their Unicode characters U+2011 and U+00AD.
    QTest::newRow("hyphens and symbols") << docx(
        "<w:p><w:r><w:t>x</w:t><w:noBreakHyphen/><w:t>y</w:t><w:softHyphen/>"
        "<w:sym w:font=\"Symbol\" w:char=\"F061\"/><w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/>"
        "<w:sym w:font=\"Arial\" w:char=\"0041\"/></w:r></w:p>")
                                         << QStringLiteral("x\u2011y\u00adα✓A");
    // No relationship rId9 exists in this archive; a link that cannot be resolved must not cost
    // its text.
    QTest::newRow("hyperlink text") << docx(
        "<w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>")
                                    << QStringLiteral("link");
    QTest::newRow("simple field result") << docx(
        "<w:p><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>7</w:t></w:r></w:fldSimple></w:p>")
                                         << QStringLiteral("7");
    // From "begin" to "separate" is the instruction, from "separate" to "end" the result. Only the
    // "3" of the result is text, and the full stop after "end" is ordinary text again.
    QTest::newRow("field instruction skipped, result kept")
        << docx("<w:p><w:r><w:t xml:space=\"preserve\">Page </w:t></w:r>"
                "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>"
                "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>3</w:t></w:r>"
                "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t>.</w:t></w:r></w:p>")
        << QStringLiteral("Page 3.");
    // The inner field's result lies inside the outer field's instruction, so it is not shown. One
    // on/off flag would be switched back on by the inner "separate" and let "inner" through; the
    // state has to be kept for each open field.
    QTest::newRow("field nested in an instruction")
        << docx("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>IF </w:instrText></w:r>"
                "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>X</w:instrText></w:r>"
                "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>inner</w:t></w:r>"
                "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
                "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>outer</w:t></w:r>"
                "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>")
        << QStringLiteral("outer");
    // The deleted run also holds a tab, which is not deleted text by its own element name. It has
    // to go because it lies inside w:del.
    QTest::newRow("tracked changes") << docx("<w:p><w:ins><w:r><w:t>new</w:t></w:r></w:ins>"
                                             "<w:del><w:r><w:delText>old</w:delText><w:tab/></w:r></w:del></w:p>")
                                     << QStringLiteral("new");
    // Controls occur around whole paragraphs and around runs; both are looked through. The
    // properties beside the content, such as the alias, give no text.
    QTest::newRow("content controls") << docx(
        "<w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr><w:sdtContent>" + paragraph("inside")
        + "</w:sdtContent></w:sdt><w:p><w:sdt><w:sdtContent><w:r><w:t>run</w:t></w:r></w:sdtContent>"
          "</w:sdt></w:p>") << QStringLiteral("inside\nrun");
    // Both branches hold the same content for different readers, so taking both would say it
    // twice.
    QTest::newRow("alternate content read once")
        << docx("<w:p><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:r><w:t>choice</w:t></w:r></mc:Choice>"
                "<mc:Fallback><w:r><w:t>fallback</w:t></w:r></mc:Fallback></mc:AlternateContent></w:p>")
        << QStringLiteral("choice");
    // A script is read aloud: note marks would interrupt the speaker, and
    // notes at the end would be read as if they were the script's.
    QTest::newRow("notes and their marks left out")
        << docx("<w:p><w:r><w:t>claim</w:t></w:r><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
                "<w:footnoteReference w:id=\"1\"/></w:r><w:r><w:endnoteReference w:id=\"2\"/></w:r>"
                "<w:r><w:t>.</w:t></w:r></w:p>",
                {{QStringLiteral("word/_rels/document.xml.rels"),
                  relsXml("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "relationships/footnotes\" Target=\"footnotes.xml\"/>")},
                 {QStringLiteral("word/footnotes.xml"),
                  QByteArray("<w:footnotes ") + kWordNamespaces
                      + "><w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/>"
                        "</w:r><w:r><w:t>source</w:t></w:r></w:p></w:footnote></w:footnotes>"}})
        << QStringLiteral("claim.");
    QTest::newRow("hidden text skipped") << docx(
        "<w:p><w:r><w:t>shown</w:t></w:r><w:r><w:rPr><w:vanish/></w:rPr><w:t>hidden</w:t></w:r></w:p>")
                                         << QStringLiteral("shown");
    QByteArray boxes;
    // Built from the inside out: the pass for depth 12 makes a plain paragraph, and each later
    // pass puts the result so far into a text box in its own paragraph. The last pass, depth 0, is
    // the body's paragraph.
    for (int depth = 12; depth >= 0; --depth) {
        const QByteArray text = "<w:r><w:t>L" + QByteArray::number(depth) + "</w:t></w:r>";
        const QByteArray box = boxes.isEmpty() ? QByteArray()
                                               : "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + boxes
                                                     + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
        boxes = "<w:p>" + text + box + "</w:p>";
    }
    // L0 is the body's paragraph and L1 to L4 come from four boxes nested in each other. The text
    // of the boxes further in is left out, and the document still reads without an error.
    QTest::newRow("text boxes nested too deep") << docx(boxes) << QStringLiteral("L0\nL1\nL2\nL3\nL4");
    // QTextDocument marks the start and end of frames with U+FDD0 and U+FDD1, objects with U+FFFC
    // and blocks with U+2029. Taken over as they are, they would upset its structure, so the first
    // three become U+FFFD and the last a line separator.
    QTest::newRow("characters the text engine reserves")
        << docx(paragraph("a&#xFDD0;b&#xFDD1;c&#xFFFC;d&#x2029;e")) << QStringLiteral("a\uFFFDb\uFFFDc\uFFFDd\u2028e");
    QTest::newRow("bullet without a numbering part") << docx(listItem(1, 0, "item")) << QStringLiteral("• item");
    // "deep" is labelled from the first level's 2 and its own I. "C" takes the first level to 3
    // and restarts the letters, so "C1" is a) again. The bullet list does not touch these
    // counters, and numId 0 gives no label.
    QTest::newRow("numbered list with levels")
        << docx(listItem(1, 0, "A") + listItem(1, 0, "B") + listItem(1, 1, "B1") + listItem(1, 1, "B2")
                    + listItem(1, 2, "deep") + listItem(1, 0, "C") + listItem(1, 1, "C1") + listItem(2, 0, "dot")
                    + listItem(0, 0, "plain"),
                {{QStringLiteral("word/numbering.xml"), kListNumbering}})
        << QStringLiteral("1. A\n2. B\na) B1\nb) B2\n2.I deep\n3. C\na) C1\n• dot\nplain");
    // List 3 uses the counters of list 1, which stand at 1, but its override makes its first
    // paragraph 5. The second goes on to 6, so the override acts once.
    QTest::newRow("list restarted by an override")
        << docx(listItem(1, 0, "A") + listItem(3, 0, "five") + listItem(3, 0, "six"),
                {{QStringLiteral("word/numbering.xml"), kListNumbering}})
        << QStringLiteral("1. A\n5. five\n6. six");
    QTest::newRow("table between paragraphs")
        << docx(paragraph("before") + "<w:tbl><w:tr><w:tc>" + paragraph("A") + "</w:tc><w:tc>" + paragraph("B")
                + "</w:tc></w:tr></w:tbl>" + paragraph("after"))
        << QStringLiteral("before\nA\nB\nafter");
    // The first line is empty because a QTextDocument has a block before a table even when the
    // table comes first. The inner table needs no extra one, as "A" stands before it in the cell.
    QTest::newRow("nested table") << docx(
        "<w:tbl><w:tr><w:tc>" + paragraph("A") + "<w:tbl><w:tr><w:tc>" + paragraph("in") + "</w:tc></w:tr></w:tbl>"
        + paragraph("A2") + "</w:tc><w:tc>" + paragraph("B") + "</w:tc></w:tr></w:tbl>" + paragraph("after"))
                                  << QStringLiteral("\nA\nin\nA2\nB\nafter");
    // Eight empty blocks precede the text, one ahead of each table that is really made; the tables
    // further in are dropped and only their content kept. The 20 line breaks at the end are the
    // paragraphs that nestedTables() puts after each table.
    QTest::newRow("tables nested too deep keep their text")
        << docx(nestedTables(20, paragraph("core")))
        << QStringLiteral("\n\n\n\n\n\n\n\ncore") + QStringLiteral("\n").repeated(20);
    // The same element names in the strict form's namespace. The part is written out in full
    // because documentXml() is not used for this namespace.
    QTest::newRow("strict namespace") << zip(
        {{QStringLiteral("word/document.xml"),
          "<w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"><w:body>" + paragraph("strict")
              + "</w:body></w:document>"}})
                                      << QStringLiteral("strict");
    // Both parts are there, and the one the package relationship names has to win over the usual
    // name.
    QTest::newRow("main part named by the package")
        << zip({{QStringLiteral("_rels/.rels"),
                 relsXml("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                         "relationships/officeDocument\" Target=\"word/main.xml\"/>")},
                {QStringLiteral("word/main.xml"), documentXml(paragraph("main"))},
                {QStringLiteral("word/document.xml"), documentXml(paragraph("decoy"))}})
        << QStringLiteral("main");
    QTest::newRow("part names ignore case")
        << zip({{QStringLiteral("Word/Document.XML"), documentXml(paragraph("x"))}}) << QStringLiteral("x");
}

void TestDocxReader::text()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, expected);

    const ReadResult result = readOfficeOpenXml(archive);
    // Stops the row with the reader's message before the document, null on failure, is used.
    QVERIFY2(result, qPrintable(result.error));
    QCOMPARE(blockText(*result.document), expected);
}

void TestDocxReader::runFormat_data()
{
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QByteArray>("pPr");
    QTest::addColumn<QByteArray>("run"); // the run holding "x"
    // The property's number and its value are both columns, so one test function can check any
    // character format property.
    QTest::addColumn<int>("property");
    // An invalid QVariant means the property must be absent, not set to some default.
    QTest::addColumn<QVariant>("expected");

    const auto x = [](const QByteArray &rPr = {}) { return "<w:r>" + rPr + "<w:t>x</w:t></w:r>"; };
    // Sizes are in half-points, so the values give 12, 10, 16 and 20 points. Each layer, from the
    // document defaults over Normal, Base and Heading1 to Strong, has its own size or colour, so
    // the value found tells which layer won. LoopA and LoopB are each based on the other.
    const QByteArray styles =
        stylesXml("<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>"
                  "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                  "<w:rPr><w:color w:val=\"123456\"/></w:rPr></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"Base\">"
                  "<w:rPr><w:color w:val=\"00FF00\"/><w:sz w:val=\"20\"/></w:rPr></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:basedOn w:val=\"Base\"/>"
                  "<w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr></w:style>"
                  "<w:style w:type=\"character\" w:styleId=\"Strong\">"
                  "<w:rPr><w:b/><w:color w:val=\"0000FF\"/></w:rPr></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"LoopA\"><w:basedOn w:val=\"LoopB\"/>"
                  "<w:rPr><w:sz w:val=\"40\"/></w:rPr></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"LoopB\"><w:basedOn w:val=\"LoopA\"/></w:style>");
    const QByteArray heading = "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>";
    // Qt keeps text and background colours as brushes, so the expected value has to be a brush for
    // the variants to be equal.
    const auto brush = [](QRgb rgb) { return QVariant::fromValue(QBrush(QColor(rgb))); };

    QTest::newRow("bold") << QByteArray() << QByteArray() << x("<w:rPr><w:b/></w:rPr>") << int(QTextFormat::FontWeight)
                          << QVariant(int(QFont::Bold));
    // Here the switch is written out as "true"; in the bold row the bare element alone means on.
    QTest::newRow("italic") << QByteArray() << QByteArray() << x("<w:rPr><w:i w:val=\"true\"/></w:rPr>")
                            << int(QTextFormat::FontItalic) << QVariant(true);
    QTest::newRow("underline") << QByteArray() << QByteArray() << x("<w:rPr><w:u w:val=\"single\"/></w:rPr>")
                               << int(QTextFormat::TextUnderlineStyle)
                               << QVariant(int(QTextCharFormat::SingleUnderline));
    QTest::newRow("wavy underline") << QByteArray() << QByteArray() << x("<w:rPr><w:u w:val=\"wave\"/></w:rPr>")
                                    << int(QTextFormat::TextUnderlineStyle)
                                    << QVariant(int(QTextCharFormat::WaveUnderline));
    QTest::newRow("strike") << QByteArray() << QByteArray() << x("<w:rPr><w:strike/></w:rPr>")
                            << int(QTextFormat::FontStrikeOut) << QVariant(true);
    QTest::newRow("double strike") << QByteArray() << QByteArray() << x("<w:rPr><w:dstrike/></w:rPr>")
                                   << int(QTextFormat::FontStrikeOut) << QVariant(true);
    QTest::newRow("size in half-points") << QByteArray() << QByteArray() << x("<w:rPr><w:sz w:val=\"29\"/></w:rPr>")
                                         << int(QTextFormat::FontPointSize) << QVariant(14.5);
    QTest::newRow("colour") << QByteArray() << QByteArray() << x("<w:rPr><w:color w:val=\"FF8000\"/></w:rPr>")
                            << int(QTextFormat::ForegroundBrush) << brush(0xff8000);
    // "auto" leaves the choice to the display, so no brush may be set; black would be wrong on a
    // dark background.
    QTest::newRow("automatic colour sets none")
        << QByteArray() << QByteArray() << x("<w:rPr><w:color w:val=\"auto\"/></w:rPr>")
        << int(QTextFormat::ForegroundBrush) << QVariant();
    // With two fonts named, the one for ASCII text is taken; the row below has only hAnsi, which
    // then serves instead.
    QTest::newRow("font") << QByteArray() << QByteArray()
                          << x("<w:rPr><w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Arial\"/></w:rPr>")
                          << int(QTextFormat::FontFamilies) << QVariant(QStringList{QStringLiteral("Georgia")});
    QTest::newRow("font from hAnsi") << QByteArray() << QByteArray()
                                     << x("<w:rPr><w:rFonts w:hAnsi=\"Arial\"/></w:rPr>")
                                     << int(QTextFormat::FontFamilies)
                                     << QVariant(QStringList{QStringLiteral("Arial")});
    QTest::newRow("highlight") << QByteArray() << QByteArray() << x("<w:rPr><w:highlight w:val=\"yellow\"/></w:rPr>")
                               << int(QTextFormat::BackgroundBrush) << brush(0xffff00);
    QTest::newRow("shading") << QByteArray() << QByteArray()
                             << x("<w:rPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"D9D9D9\"/></w:rPr>")
                             << int(QTextFormat::BackgroundBrush) << brush(0xd9d9d9);
    // Both set the background, and the highlight wins. It is given by colour name, the shading by
    // value.
    QTest::newRow("highlight over shading")
        << QByteArray() << QByteArray()
        << x("<w:rPr><w:shd w:fill=\"D9D9D9\"/><w:highlight w:val=\"darkBlue\"/></w:rPr>")
        << int(QTextFormat::BackgroundBrush) << brush(0x000080);
    QTest::newRow("superscript") << QByteArray() << QByteArray()
                                 << x("<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>")
                                 << int(QTextFormat::TextVerticalAlignment)
                                 << QVariant(int(QTextCharFormat::AlignSuperScript));
    QTest::newRow("document default size")
        << styles << QByteArray() << x() << int(QTextFormat::FontPointSize) << QVariant(12.0);
    // The paragraph names no style; Normal applies because it is marked as the default.
    QTest::newRow("default paragraph style")
        << styles << QByteArray() << x() << int(QTextFormat::ForegroundBrush) << brush(0x123456);
    // Heading1's 32 half-points replace the 20 of Base as well as the 24 of the document defaults.
    QTest::newRow("paragraph style") << styles << heading << x() << int(QTextFormat::FontPointSize) << QVariant(16.0);
    // Heading1 sets no colour, so Base's green is expected. Base does not build on Normal, but the
    // default style's colour would show here if it were laid over the named one.
    QTest::newRow("style it is based on")
        << styles << heading << x() << int(QTextFormat::ForegroundBrush) << brush(0x00ff00);
    QTest::newRow("character style over paragraph style")
        << styles << heading << x("<w:rPr><w:rStyle w:val=\"Strong\"/></w:rPr>") << int(QTextFormat::ForegroundBrush)
        << brush(0x0000ff);
    // Heading1 and Strong both say bold, and the run turns it off. The weight must be stated as
    // normal: leaving the property out would not be the same value.
    QTest::newRow("direct formatting over styles")
        << styles << heading << x("<w:rPr><w:rStyle w:val=\"Strong\"/><w:b w:val=\"0\"/></w:rPr>")
        << int(QTextFormat::FontWeight) << QVariant(int(QFont::Normal));
    // Following "based on" here would go round for ever unless the loop is noticed. LoopA's own 40
    // half-points still have to count.
    QTest::newRow("circular styles") << styles << QByteArray("<w:pPr><w:pStyle w:val=\"LoopA\"/></w:pPr>") << x()
                                     << int(QTextFormat::FontPointSize) << QVariant(20.0);
    // w:rPrChange holds the formatting from before a tracked change. Its inner w:rPr looks like a
    // real one, so bold would leak out if it were read.
    QTest::newRow("earlier formatting of a change ignored")
        << QByteArray() << QByteArray()
        << x("<w:rPr><w:i/><w:rPrChange w:id=\"1\"><w:rPr><w:b/></w:rPr></w:rPrChange></w:rPr>")
        << int(QTextFormat::FontWeight) << QVariant();
    QTest::newRow("link target") << QByteArray() << QByteArray()
                                 << "<w:hyperlink w:anchor=\"intro\">" + x() + "</w:hyperlink>"
                                 << int(QTextFormat::AnchorHref) << QVariant(QStringLiteral("#intro"));
}

void TestDocxReader::runFormat()
{
    QFETCH(QByteArray, styles);
    QFETCH(QByteArray, pPr);
    QFETCH(QByteArray, run);
    QFETCH(int, property);
    QFETCH(QVariant, expected);

    Parts extra;
    if (!styles.isEmpty())
        extra.append({QStringLiteral("word/styles.xml"), styles});
    // The plain run in front makes sure the run under test gets a format of its own, and its text
    // holds no "x", so the search below cannot land on it.
    const ReadResult result =
        readOfficeOpenXml(docx("<w:p>" + pPr + "<w:r><w:t>plain</w:t></w:r>" + run + "</w:p>", extra));
    QVERIFY2(result, qPrintable(result.error));
    QCOMPARE(formatOf(*result.document, QStringLiteral("x")).property(property), expected);
}

void TestDocxReader::paragraphFormat_data()
{
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QByteArray>("pPr");
    QTest::addColumn<int>("property");
    // Lengths are in points, as in the document; paragraphFormat() converts them before comparing.
    QTest::addColumn<QVariant>("expected");

    const auto align = [](Qt::Alignment a) { return QVariant(int(a)); };
    // Lengths are in twips, 20 to the point: 8 points of space after from the defaults, and a left
    // indent of 5 points from Title.
    const QByteArray styles = stylesXml(
        "<w:docDefaults><w:pPrDefault><w:pPr><w:spacing w:after=\"160\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:pPr><w:jc w:val=\"center\"/>"
        "<w:ind w:left=\"100\"/></w:pPr></w:style>");

    QTest::newRow("left") << QByteArray() << QByteArray("<w:jc w:val=\"left\"/>") << int(QTextFormat::BlockAlignment)
                          << align(Qt::AlignLeft);
    // "start" and "end" are the direction-neutral names; in a left-to-right paragraph they mean
    // left and right.
    QTest::newRow("start") << QByteArray() << QByteArray("<w:jc w:val=\"start\"/>") << int(QTextFormat::BlockAlignment)
                           << align(Qt::AlignLeft);
    QTest::newRow("center") << QByteArray() << QByteArray("<w:jc w:val=\"center\"/>")
                            << int(QTextFormat::BlockAlignment) << align(Qt::AlignHCenter);
    QTest::newRow("right") << QByteArray() << QByteArray("<w:jc w:val=\"right\"/>") << int(QTextFormat::BlockAlignment)
                           << align(Qt::AlignRight);
    QTest::newRow("end") << QByteArray() << QByteArray("<w:jc w:val=\"end\"/>") << int(QTextFormat::BlockAlignment)
                         << align(Qt::AlignRight);
    QTest::newRow("both") << QByteArray() << QByteArray("<w:jc w:val=\"both\"/>") << int(QTextFormat::BlockAlignment)
                          << align(Qt::AlignJustify);
    QTest::newRow("distribute") << QByteArray() << QByteArray("<w:jc w:val=\"distribute\"/>")
                                << int(QTextFormat::BlockAlignment) << align(Qt::AlignJustify);
    QTest::newRow("left indent") << QByteArray() << QByteArray("<w:ind w:left=\"720\"/>")
                                 << int(QTextFormat::BlockLeftMargin) << QVariant(36.0);
    QTest::newRow("start indent") << QByteArray() << QByteArray("<w:ind w:start=\"1440\"/>")
                                  << int(QTextFormat::BlockLeftMargin) << QVariant(72.0);
    QTest::newRow("right indent") << QByteArray() << QByteArray("<w:ind w:right=\"360\"/>")
                                  << int(QTextFormat::BlockRightMargin) << QVariant(18.0);
    QTest::newRow("end indent") << QByteArray() << QByteArray("<w:ind w:end=\"240\"/>")
                                << int(QTextFormat::BlockRightMargin) << QVariant(12.0);
    QTest::newRow("first line") << QByteArray() << QByteArray("<w:ind w:firstLine=\"360\"/>")
                                << int(QTextFormat::TextIndent) << QVariant(18.0);
    // Qt has one first-line indent for both cases, so hanging is a negative one: -360 twips is -18
    // points. The left margin still applies to the other lines.
    QTest::newRow("hanging") << QByteArray() << QByteArray("<w:ind w:left=\"720\" w:hanging=\"360\"/>")
                             << int(QTextFormat::TextIndent) << QVariant(-18.0);
    // A measure may carry its own unit instead of being in twips: half an inch is 36 points, the
    // same as 720 twips.
    QTest::newRow("indent in inches") << QByteArray() << QByteArray("<w:ind w:left=\"0.5in\"/>")
                                      << int(QTextFormat::BlockLeftMargin) << QVariant(36.0);
    QTest::newRow("space before") << QByteArray() << QByteArray("<w:spacing w:before=\"240\"/>")
                                  << int(QTextFormat::BlockTopMargin) << QVariant(12.0);
    QTest::newRow("document default spacing")
        << styles << QByteArray() << int(QTextFormat::BlockBottomMargin) << QVariant(8.0);
    QTest::newRow("paragraph style") << styles << QByteArray("<w:pStyle w:val=\"Title\"/>")
                                     << int(QTextFormat::BlockAlignment) << align(Qt::AlignHCenter);
    // 40 twips are 2 points and replace Title's 5; the two are not added.
    QTest::newRow("direct over style") << styles << QByteArray("<w:pStyle w:val=\"Title\"/><w:ind w:left=\"40\"/>")
                                       << int(QTextFormat::BlockLeftMargin) << QVariant(2.0);
    // The paragraph states no indent; the 36 points come from the first level of kListNumbering.
    QTest::newRow("list level indent") << QByteArray()
                                       << QByteArray("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>")
                                       << int(QTextFormat::BlockLeftMargin) << QVariant(36.0);
}

void TestDocxReader::paragraphFormat()
{
    QFETCH(QByteArray, styles);
    QFETCH(QByteArray, pPr);
    QFETCH(int, property);
    QFETCH(QVariant, expected);

    // The numbering part is there for all rows, though only the one with a list paragraph makes
    // use of it.
    Parts extra{{QStringLiteral("word/numbering.xml"), kListNumbering}};
    if (!styles.isEmpty())
        extra.append({QStringLiteral("word/styles.xml"), styles});
    const ReadResult result =
        readOfficeOpenXml(docx("<w:p><w:pPr>" + pPr + "</w:pPr><w:r><w:t>x</w:t></w:r></w:p>", extra));
    QVERIFY2(result, qPrintable(result.error));
    // Rows give lengths in points; the text layout works in pixels, 96 to the inch.
    static const QList<int> lengths{QTextFormat::BlockLeftMargin, QTextFormat::BlockRightMargin,
                                    QTextFormat::BlockTopMargin, QTextFormat::BlockBottomMargin,
                                    QTextFormat::TextIndent};
    // 36 points become 48 pixels. Alignments are integers and not in the list of lengths, so they
    // are compared as they stand.
    if (lengths.contains(property) && expected.typeId() == QMetaType::Double)
        expected = expected.toDouble() * 96.0 / 72.0;
    QCOMPARE(result.document->begin().blockFormat().property(property), expected);
}

void TestDocxReader::textBox_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // The first paragraph is bold and centred and the second plain, so formatting that is lost in
    // the box or leaks out of the paragraph shows up in textBox().
    const QByteArray boxed = "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>"
                             "<w:t>boxed</w:t></w:r></w:p>"
                             + paragraph("second");
    const auto drawing = [](const QByteArray &content) {
        return "<w:drawing><wp:anchor><wp:extent cx=\"10\" cy=\"10\"/><a:graphic><a:graphicData><wps:wsp>"
               "<wps:txbx><w:txbxContent>"
               + content + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>";
    };
    const auto vml = [](const QByteArray &content) {
        return "<w:pict><v:shape style=\"width:100pt;height:50pt\"><v:textbox><w:txbxContent>" + content
               + "</w:txbxContent></v:textbox></v:shape></w:pict>";
    };
    const QByteArray before = "<w:r><w:t>anchor</w:t></w:r>";
    const QByteArray after = "<w:r><w:t>tail</w:t></w:r>";

    // The anchoring paragraph is finished first, including the text after the drawing, and the
    // box's paragraphs follow as blocks of their own. Inserted at the anchor, they would cut
    // "anchor" from "tail".
    QTest::newRow("drawing") << "<w:p>" + before + "<w:r>" + drawing(boxed) + "</w:r>" + after + "</w:p>"
                                    + paragraph("next")
                             << QStringLiteral("anchortail\nboxed\nsecond\nnext");
    QTest::newRow("choice, not also its fallback")
        << "<w:p>" + before + "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + drawing(boxed)
               + "</mc:Choice><mc:Fallback>" + vml(boxed) + "</mc:Fallback></mc:AlternateContent></w:r></w:p>"
        << QStringLiteral("anchor\nboxed\nsecond");
    QTest::newRow("vml") << "<w:p>" + before + "<w:r>" + vml(boxed) + "</w:r></w:p>"
                         << QStringLiteral("anchor\nboxed\nsecond");
    // The anchoring paragraph has no text, yet it stays as an empty block before the box.
    QTest::newRow("box alone in its paragraph")
        << "<w:p><w:r>" + drawing(boxed) + "</w:r></w:p>" << QStringLiteral("\nboxed\nsecond");
    // The inner box follows the paragraph it is anchored in, so it comes between "outer" and
    // "outer2", not after the whole outer box.
    QTest::newRow("box in a box") << "<w:p>" + before + "<w:r>"
                                         + drawing("<w:p><w:r><w:t>outer</w:t></w:r><w:r>" + drawing(boxed)
                                                   + "</w:r></w:p>" + paragraph("outer2"))
                                         + "</w:r></w:p>"
                                  << QStringLiteral("anchor\nouter\nboxed\nsecond\nouter2");
    // The box's text stays with its anchor ahead of "next". The empty first line is the block
    // before the table.
    QTest::newRow("box in a table cell") << "<w:tbl><w:tr><w:tc><w:p>" + before + "<w:r>" + vml(boxed)
                                                + "</w:r></w:p></w:tc></w:tr></w:tbl>" + paragraph("next")
                                         << QStringLiteral("\nanchor\nboxed\nsecond\nnext");
}

// Text boxes read in reading order, formatted as in the box.
void TestDocxReader::textBox()
{
    ReadResult result;
    // The failure is already recorded, and after a failed read there is no document to look into.
    if (!readsAsExpected(&result))
        return;
    QCOMPARE(formatOf(*result.document, QStringLiteral("boxed")).fontWeight(), int(QFont::Bold));
    QTextCursor boxed = result.document->find(QStringLiteral("boxed"));
    QCOMPARE(boxed.blockFormat().alignment(), Qt::AlignHCenter);
    // Asks for the property's absence and not for normal weight, so that even a stated weight
    // carried over from the first paragraph fails.
    QCOMPARE(formatOf(*result.document, QStringLiteral("second")).hasProperty(QTextFormat::FontWeight), false);
}

void TestDocxReader::ruby_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // The reading comes before the base in the XML but after it in the text, so it has to be held
    // back until the base has been written. Both consist of two runs, which must join up inside
    // one pair of brackets.
    const QByteArray reading = "<w:rt><w:r><w:rPr><w:sz w:val=\"10\"/></w:rPr><w:t>とう</w:t></w:r>"
                               "<w:r><w:rPr><w:sz w:val=\"10\"/></w:rPr><w:t>きょう</w:t>"
                               "</w:r></w:rt>";
    const QByteArray base = "<w:rubyBase><w:r><w:rPr><w:b/></w:rPr><w:t>東</w:t></w:r>"
                            "<w:r><w:rPr><w:b/></w:rPr><w:t>京</w:t></w:r></w:rubyBase>";
    const QByteArray ruby = "<w:ruby><w:rubyPr><w:hps w:val=\"10\"/></w:rubyPr>" + reading + base + "</w:ruby>";

    QTest::newRow("between runs") << "<w:p><w:r><w:t>A</w:t></w:r><w:r>" + ruby + "</w:r><w:r><w:t>B</w:t></w:r></w:p>"
                                  << QStringLiteral("A東京(とうきょう)B");
    // Nothing stands before the ruby, and the "B" after it belongs to the same run, so the reader
    // has to return to that run's own format after the reading.
    QTest::newRow("first in the paragraph, text after it in the same run")
        << "<w:p><w:r>" + ruby + "<w:t>B</w:t></w:r></w:p>" << QStringLiteral("東京(とうきょう)B");
    QTest::newRow("in a hyperlink") << "<w:p><w:hyperlink w:anchor=\"x\"><w:r>" + ruby + "</w:r></w:hyperlink></w:p>"
                                    << QStringLiteral("東京(とうきょう)");
}

// The base keeps its place and format; the reading follows it, smaller.
void TestDocxReader::ruby()
{
    ReadResult result;
    if (!readsAsExpected(&result))
        return;
    QCOMPARE(formatOf(*result.document, QStringLiteral("東京")).fontWeight(), int(QFont::Bold));
    // The reading's own size, 10 half-points, is 5 points.
    QCOMPARE(formatOf(*result.document, QStringLiteral("とうきょう")).fontPointSize(), 5.0);
    // The small size ends with the reading; the text behind it has no size at all.
    QCOMPARE(formatOf(*result.document, QStringLiteral("B")).hasProperty(QTextFormat::FontPointSize), false);
}

void TestDocxReader::themeFonts_data()
{
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QByteArray>("rPr"); // of the run holding "x"
    QTest::addColumn<QStringList>("expected");

    const auto fonts = [](const QByteArray &attributes) { return "<w:rFonts " + attributes + "/>"; };
    // The defaults use the theme's minor font. Heading1 uses the major one and also names Arial,
    // which would show if the theme reference were not followed.
    const QByteArray styles = stylesXml(
        "<w:docDefaults><w:rPrDefault><w:rPr>" + fonts("w:asciiTheme=\"minorHAnsi\" w:hAnsiTheme=\"minorHAnsi\"")
        + "</w:rPr></w:rPrDefault></w:docDefaults>"
          "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:rPr>"
        + fonts("w:asciiTheme=\"majorHAnsi\" w:ascii=\"Arial\"") + "</w:rPr></w:style>");

    QTest::newRow("run, theme over named font")
        << QByteArray() << fonts("w:ascii=\"Arial\" w:asciiTheme=\"minorHAnsi\"") << QStringList{"Minor Serif"};
    QTest::newRow("hAnsi theme") << QByteArray() << fonts("w:hAnsiTheme=\"majorHAnsi\"") << QStringList{"Major Sans"};
    // The families come in the order Latin, East Asian, complex script, so that Qt falls back to
    // the next one for characters the first lacks.
    QTest::newRow("other scripts as fallbacks")
        << QByteArray()
        << fonts("w:asciiTheme=\"minorHAnsi\" w:eastAsiaTheme=\"minorEastAsia\" w:cstheme=\"minorBidi\"")
        << QStringList{"Minor Serif", "Minor Mincho", "Minor Naskh"};
    // The name is no font of the theme, so the font named beside it still counts.
    QTest::newRow("unknown theme font, named one kept")
        << QByteArray() << fonts("w:asciiTheme=\"middleHAnsi\" w:ascii=\"Arial\"") << QStringList{"Arial"};
    QTest::newRow("document defaults") << styles << QByteArray() << QStringList{"Minor Serif"};
    QTest::newRow("paragraph style") << styles << QByteArray("<w:pStyle w:val=\"Heading1\"/>")
                                     << QStringList{"Major Sans"};
}

// Fonts named through the theme, which the main part's relationships find.
void TestDocxReader::themeFonts()
{
    QFETCH(QByteArray, styles);
    QFETCH(QByteArray, rPr);
    QFETCH(QStringList, expected);

    // The major font has empty typefaces for other scripts, which must not become families. The
    // minor font's extra entry for a single script and the default line style, with its own font
    // reference, come after the wanted names and must not change them.
    const QByteArray theme =
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"t\"><a:themeElements>"
        "<a:fontScheme name=\"f\"><a:majorFont><a:latin typeface=\"Major Sans\"/><a:ea typeface=\"\"/>"
        "<a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Minor Serif\"/>"
        "<a:ea typeface=\"Minor Mincho\"/><a:cs typeface=\"Minor Naskh\"/>"
        "<a:font script=\"Jpan\" typeface=\"Other\"/></a:minorFont></a:fontScheme></a:themeElements>"
        "<a:objectDefaults><a:lnDef><a:spPr/><a:bodyPr/><a:lstStyle/><a:style><a:fontRef idx=\"minor\"/></a:style>"
        "</a:lnDef></a:objectDefaults></a:theme>";
    // The theme is kept under a name that is not the usual one, so only the relationship can find
    // it. The target is relative to the folder of the main part: "looks/fonts.xml" is
    // word/looks/fonts.xml.
    Parts extra{{QStringLiteral("word/_rels/document.xml.rels"),
                 relsXml("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                         "relationships/theme\" Target=\"looks/fonts.xml\"/>")},
                {QStringLiteral("word/looks/fonts.xml"), theme}};
    if (!styles.isEmpty())
        extra.append({QStringLiteral("word/styles.xml"), styles});
    // The column serves two places: a paragraph style goes into the paragraph's properties,
    // anything else into the run's. With an empty value neither element is written.
    const QByteArray pPr = rPr.startsWith("<w:pStyle") ? "<w:pPr>" + rPr + "</w:pPr>" : QByteArray();
    const QByteArray runRPr = pPr.isEmpty() && !rPr.isEmpty() ? "<w:rPr>" + rPr + "</w:rPr>" : QByteArray();
    const ReadResult result =
        readOfficeOpenXml(docx("<w:p>" + pPr + "<w:r>" + runRPr + "<w:t>x</w:t></w:r></w:p>", extra));
    QVERIFY2(result, qPrintable(result.error));
    QCOMPARE(formatOf(*result.document, QStringLiteral("x")).fontFamilies().toStringList(), expected);
}

void TestDocxReader::contextualSpacing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected"); // each block's space before/after, in points

    // The style's name is also the text, so none of these blocks is empty; contextualSpacing()
    // passes over empty ones.
    const auto styled = [](const QByteArray &style, const QByteArray &direct = {}) {
        return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/>" + direct + "</w:pPr><w:r><w:t>" + style
               + "</w:t></w:r></w:p>";
    };
    // List has 6 points before and 10 after. The first paragraph loses what faces the second, the
    // middle one loses both, and the last keeps its 10 after.
    QTest::newRow("same style") << styled("List") + styled("List") + styled("List")
                                << QStringList{"6/0", "0/0", "0/10"};
    QTest::newRow("other style next") << styled("List") + styled("Body") + styled("List")
                                      << QStringList{"6/10", "12/5", "6/10"};
    // Each paragraph gives up only its own space. The first does not ask for it and keeps its 5
    // points after; the second drops its 12 before.
    QTest::newRow("stated on the paragraph only")
        << styled("Body") + styled("Body", "<w:contextualSpacing/>") << QStringList{"12/5", "0/5"};
    // The reverse: the first still drops its 10 points after, while the second, with the setting
    // switched off, keeps its 6 before.
    QTest::newRow("turned off on the paragraph")
        << styled("List") + styled("List", "<w:contextualSpacing w:val=\"0\"/>") << QStringList{"6/0", "6/10"};
    // The table's edge parts the paragraphs although all three have the same style, so each keeps
    // its full spacing.
    QTest::newRow("not across a table") << styled("List") + "<w:tbl><w:tr><w:tc>" + styled("List")
                                               + "</w:tc></w:tr></w:tbl>" + styled("List")
                                        << QStringList{"6/10", "6/10", "6/10"};
}

// Paragraphs of one style with contextual spacing sit without gaps.
void TestDocxReader::contextualSpacing()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);

    const QByteArray styles = stylesXml(
        "<w:style w:type=\"paragraph\" w:styleId=\"List\"><w:pPr><w:spacing w:before=\"120\" w:after=\"200\"/>"
        "<w:contextualSpacing/></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Body\"><w:pPr><w:spacing w:before=\"240\" w:after=\"100\"/>"
        "</w:pPr></w:style>");
    const ReadResult result = readOfficeOpenXml(docx(body, {{QStringLiteral("word/styles.xml"), styles}}));
    QVERIFY2(result, qPrintable(result.error));
    QStringList actual;
    for (QTextBlock block = result.document->begin(); block.isValid(); block = block.next()) {
        // Taking these in would add entries the rows do not list.
        if (block.text().isEmpty())
            continue; // around the table
        // The margins are in pixels and are turned back into points: 8 pixels print as 6.
        const QTextBlockFormat format = block.blockFormat();
        actual
            << QStringLiteral("%1/%2").arg(format.topMargin() * 72.0 / 96.0).arg(format.bottomMargin() * 72.0 / 96.0);
    }
    QCOMPARE(actual, expected);
}

void TestDocxReader::table_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QStringList>("expected"); // each grid row's cells, "|" between

    // The properties, if there are any, have to come first in the cell.
    const auto cell = [](const QByteArray &content, const QByteArray &properties = {}) {
        return "<w:tc>" + (properties.isEmpty() ? QByteArray() : "<w:tcPr>" + properties + "</w:tcPr>") + content
               + "</w:tc>";
    };
    const auto row = [](const QByteArray &cells) { return "<w:tr>" + cells + "</w:tr>"; };

    QTest::newRow("two by two") << row(cell(paragraph("A")) + cell(paragraph("B")))
                                       + row(cell(paragraph("C")) + cell(paragraph("D")))
                                << QStringList{"A|B", "C|D"};
    QTest::newRow("cell of two paragraphs")
        << row(cell(paragraph("p1") + paragraph("p2")) + cell(paragraph("B"))) << QStringList{"p1/p2|B"};
    // For a merged cell, cellAt() returns the same cell at each grid position it covers, so its
    // text appears twice.
    QTest::newRow("grid span") << row(cell(paragraph("wide"), "<w:gridSpan w:val=\"2\"/>"))
                                      + row(cell(paragraph("C")) + cell(paragraph("D")))
                               << QStringList{"wide|wide", "C|D"};
    // The continuing cell's empty paragraph must vanish with it; taken over into the merged cell
    // it would give "tall/".
    QTest::newRow("vertical merge") << row(cell(paragraph("tall"), "<w:vMerge w:val=\"restart\"/>")
                                           + cell(paragraph("B")))
                                           + row(cell("<w:p/>", "<w:vMerge/>") + cell(paragraph("D")))
                                    << QStringList{"tall|B", "tall|D"};
    // The grid is as wide as the widest row. The two places missing in the second row are empty
    // cells, hence "D" and two separators.
    QTest::newRow("ragged rows") << row(cell(paragraph("A")) + cell(paragraph("B")) + cell(paragraph("C")))
                                        + row(cell(paragraph("D")))
                                 << QStringList{"A|B|C", "D||"};
    // The row still counts in the grid, so the next one stays third.
    QTest::newRow("row with no cells") << row(cell(paragraph("A"))) + row("") + row(cell(paragraph("C")))
                                       << QStringList{"A", "", "C"};
    QTest::newRow("many rows") << row(cell(paragraph("1"))).repeated(40) << QStringList(40, QStringLiteral("1"));
}

void TestDocxReader::table()
{
    QFETCH(QByteArray, rows);
    QFETCH(QStringList, expected);

    const ReadResult result = readOfficeOpenXml(docx("<w:tbl>" + rows + "</w:tbl>" + paragraph("after")));
    QVERIFY2(result, qPrintable(result.error));
    QTextTable *table = firstTable(*result.document);
    // Without a table the loops below would have nothing to stand on.
    QVERIFY(table);
    QStringList actual;
    for (int r = 0; r < table->rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columns(); ++c)
            cells << cellText(table->cellAt(r, c));
        actual << cells.join(QLatin1Char('|'));
    }
    QCOMPARE(actual, expected);
    QCOMPARE(result.document->lastBlock().text(), QStringLiteral("after"));
    // The paragraph after the table must be outside it, not in its last cell.
    QVERIFY(!QTextCursor(result.document->lastBlock()).currentTable());
}

void TestDocxReader::tableStyle_data()
{
    QTest::addColumn<QByteArray>("tblPr");
    QTest::addColumn<QStringList>("expected"); // each row's cell backgrounds, "|" between
    QTest::addColumn<bool>("boldHeader");
    QTest::addColumn<bool>("boldLastRow");

    const auto look = [](const QByteArray &attributes) {
        return "<w:tblStyle w:val=\"Grid\"/><w:tblLook " + attributes + "/>";
    };
    // The header row is left out of the banding, so the second row is the first band. The third
    // would be the second band, which Grid gives no colour, and only its right cell is filled, by
    // its own red shading.
    const QStringList header{"#4472c4|#4472c4", "#d9e2f3|#d9e2f3", "|#ff0000"};
    QTest::newRow("header and bands") << look("w:firstRow=\"1\" w:noVBand=\"1\"") << header << true << false;
    // The look of the row above, packed into one hexadecimal value in place of single attributes.
    QTest::newRow("bitmask") << look("w:val=\"0420\"") << header << true << false;
    // Grid2 has no formats of its own, so the conditional ones have to come through the style it
    // is based on.
    QTest::newRow("style it is based on")
        << QByteArray("<w:tblStyle w:val=\"Grid2\"/><w:tblLook w:firstRow=\"1\" w:noVBand=\"1\"/>") << header << true
        << false;
    // Without a header the banding starts at the top row, so the first and third rows are coloured
    // and the middle one is not. The red cell still covers its band.
    QTest::newRow("no header") << look("w:firstRow=\"0\" w:noVBand=\"1\"")
                               << QStringList{"#d9e2f3|#d9e2f3", "|", "#d9e2f3|#ff0000"} << false << false;
    QTest::newRow("no bands") << look("w:firstRow=\"1\" w:noHBand=\"1\" w:noVBand=\"1\"")
                              << QStringList{"#4472c4|#4472c4", "|", "|#ff0000"} << true << false;
    QTest::newRow("first column") << look("w:firstColumn=\"1\" w:noHBand=\"1\" w:noVBand=\"1\"")
                                  << QStringList{"#ed7d31|", "#ed7d31|", "#ed7d31|#ff0000"} << false << false;
    // Vertical bands are on because nothing turns them off. The first column is the first band;
    // the second column takes the last column's colour, except for the red cell.
    QTest::newRow("last column, vertical bands")
        << look("w:lastColumn=\"1\" w:noHBand=\"1\"")
        << QStringList{"#eeeeee|#70ad47", "#eeeeee|#70ad47", "#eeeeee|#ff0000"} << false << false;
    QTest::newRow("unknown style") << QByteArray("<w:tblStyle w:val=\"Nope\"/>") << QStringList{"|", "|", "|#ff0000"}
                                   << false << false;
    // The last row's grey covers the banding, and the red cell covers the grey. Bold from the same
    // format still applies in that row.
    QTest::newRow("last row over bands, the cell's own shading kept")
        << look("w:firstRow=\"1\" w:lastRow=\"1\" w:noVBand=\"1\"")
        << QStringList{"#4472c4|#4472c4", "#d9e2f3|#d9e2f3", "#a5a5a5|#ff0000"} << true << true;
    QTest::newRow("last row off") << look("w:val=\"0420\"") << header << true << false;
}

// Conditional formats of a table style, turned on by the table's look; a
// cell's own shading over them.
void TestDocxReader::tableStyle()
{
    QFETCH(QByteArray, tblPr);
    QFETCH(QStringList, expected);
    QFETCH(bool, boldHeader);
    QFETCH(bool, boldLastRow);

    // Each part of the table has its own fill, so the colour found in a cell names the format that
    // won. The italic applies to the whole table, and only the header and the last row are bold.
    const QByteArray styles = stylesXml(
        "<w:style w:type=\"table\" w:styleId=\"Grid\"><w:rPr><w:i/></w:rPr>"
        "<w:tblStylePr w:type=\"firstRow\"><w:rPr><w:b/></w:rPr><w:tcPr><w:shd w:val=\"clear\" w:fill=\"4472C4\"/>"
        "</w:tcPr></w:tblStylePr>"
        "<w:tblStylePr w:type=\"band1Horz\"><w:tcPr><w:shd w:val=\"clear\" w:fill=\"D9E2F3\"/></w:tcPr>"
        "</w:tblStylePr>"
        "<w:tblStylePr w:type=\"band1Vert\"><w:tcPr><w:shd w:val=\"clear\" w:fill=\"EEEEEE\"/></w:tcPr>"
        "</w:tblStylePr>"
        "<w:tblStylePr w:type=\"firstCol\"><w:tcPr><w:shd w:val=\"clear\" w:fill=\"ED7D31\"/></w:tcPr>"
        "</w:tblStylePr>"
        "<w:tblStylePr w:type=\"lastCol\"><w:tcPr><w:shd w:val=\"clear\" w:fill=\"70AD47\"/></w:tcPr>"
        "</w:tblStylePr>"
        "<w:tblStylePr w:type=\"lastRow\"><w:rPr><w:b/></w:rPr><w:tcPr><w:shd w:val=\"clear\" w:fill=\"A5A5A5\"/>"
        "</w:tcPr></w:tblStylePr></w:style>"
        "<w:style w:type=\"table\" w:styleId=\"Grid2\"><w:basedOn w:val=\"Grid\"/></w:style>");
    const auto cell = [](const QByteArray &text, const QByteArray &tcPr = {}) {
        return "<w:tc>" + tcPr + paragraph(text) + "</w:tc>";
    };
    const QByteArray rows = "<w:tr>" + cell("h1") + cell("h2") + "</w:tr><w:tr>" + cell("a1") + cell("a2")
                            + "</w:tr><w:tr>" + cell("b1")
                            + cell("b2", "<w:tcPr><w:shd w:val=\"clear\" w:fill=\"FF0000\"/></w:tcPr>") + "</w:tr>";
    const ReadResult result =
        readOfficeOpenXml(docx("<w:tbl><w:tblPr>" + tblPr
                                   + "</w:tblPr><w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/>"
                                     "</w:tblGrid>"
                                   + rows + "</w:tbl>" + paragraph("after"),
                               {{QStringLiteral("word/styles.xml"), styles}}));
    QVERIFY2(result, qPrintable(result.error));
    QTextTable *table = firstTable(*result.document);
    QVERIFY(table);
    QStringList actual;
    for (int r = 0; r < table->rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columns(); ++c) {
            // A cell without shading gives an empty string; the colour of an unset brush would
            // read as black.
            const QBrush background = table->cellAt(r, c).format().background();
            cells << (background.style() == Qt::NoBrush ? QString() : background.color().name());
        }
        actual << cells.join(QLatin1Char('|'));
    }
    QCOMPARE(actual, expected);
    QCOMPARE(formatOf(*result.document, QStringLiteral("h2")).fontWeight() == QFont::Bold, boldHeader);
    // a1 lies in neither the header nor the last row, so it is not bold in any row of the data.
    QCOMPARE(formatOf(*result.document, QStringLiteral("a1")).fontWeight() == QFont::Bold, false);
    QCOMPARE(formatOf(*result.document, QStringLiteral("b1")).fontWeight() == QFont::Bold, boldLastRow);
    // The cell's own shading replaces the style's fill but not its text format, so b2 is italic
    // wherever the style exists.
    QCOMPARE(formatOf(*result.document, QStringLiteral("b2")).fontItalic(), !tblPr.contains("Nope"));
    // The whole table's run properties, where there is a style.
    QCOMPARE(formatOf(*result.document, QStringLiteral("a1")).fontItalic(), !tblPr.contains("Nope"));
    // The table's text format must not carry on into the paragraph behind it.
    QCOMPARE(formatOf(*result.document, QStringLiteral("after")).fontItalic(), false);
}

void TestDocxReader::tableWidth_data()
{
    QTest::addColumn<QByteArray>("tblW");
    QTest::addColumn<QTextLength>("width");
    QTest::addColumn<QList<QTextLength>>("columns");

    // Qt wants fixed widths in pixels: 36 points are 48.
    const auto fixed = [](double points) { return QTextLength(QTextLength::FixedLength, points * 96.0 / 72.0); };
    const auto percent = [](double value) { return QTextLength(QTextLength::PercentageLength, value); };
    // A percentage is given in fiftieths, so 5000 is 100 percent. The columns share it as the grid
    // does, 720 to 2160, which is a quarter and three quarters.
    QTest::newRow("whole page") << QByteArray("<w:tblW w:w=\"5000\" w:type=\"pct\"/>") << percent(100)
                                << QList<QTextLength>{percent(25), percent(75)};
    // The columns' shares are of the table and not of the page, so they stay 25 and 75 in a table
    // half as wide.
    QTest::newRow("percent written out") << QByteArray("<w:tblW w:w=\"50%\" w:type=\"pct\"/>") << percent(50)
                                         << QList<QTextLength>{percent(25), percent(75)};
    // 2880 twips are 144 points, which equals the grid's 36 and 108 added up.
    QTest::newRow("twips") << QByteArray("<w:tblW w:w=\"2880\" w:type=\"dxa\"/>") << fixed(144)
                           << QList<QTextLength>{fixed(36), fixed(108)};
    // A default QTextLength is a variable width. The columns still have the grid's fixed widths,
    // so the table does not shrink to its text.
    QTest::newRow("automatic: as the grid") << QByteArray("<w:tblW w:w=\"0\" w:type=\"auto\"/>") << QTextLength()
                                            << QList<QTextLength>{fixed(36), fixed(108)};
}

// Tables as wide as the document says, not shrunk to their content.
void TestDocxReader::tableWidth()
{
    QFETCH(QByteArray, tblW);
    QFETCH(QTextLength, width);
    QFETCH(QList<QTextLength>, columns);

    const ReadResult result =
        readOfficeOpenXml(docx("<w:tbl><w:tblPr>" + tblW
                               + "</w:tblPr><w:tblGrid><w:gridCol w:w=\"720\"/><w:gridCol w:w=\"2160\"/>"
                                 "</w:tblGrid><w:tr><w:tc>"
                               + paragraph("A") + "</w:tc><w:tc>" + paragraph("B") + "</w:tc></w:tr></w:tbl>"));
    QVERIFY2(result, qPrintable(result.error));
    QTextTable *table = firstTable(*result.document);
    QVERIFY(table);
    QCOMPARE(table->format().width(), width);
    QCOMPARE(table->format().columnWidthConstraints(), columns);
}

void TestDocxReader::picture_data()
{
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("media");
    QTest::addColumn<QSizeF>("size"); // empty when no picture is expected

    // The extent is in EMU, 12700 to the point, so it is 100 by 50 points.
    const QByteArray drawing =
        "<w:drawing><wp:inline><wp:extent cx=\"1270000\" cy=\"635000\"/><a:graphic><a:graphicData>"
        "<pic:pic><pic:blipFill><a:blip r:embed=\"rId5\"/></pic:blipFill></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing>";
    // The picture's 4 by 3 pixels have other proportions than the sizes in the rows, so a size
    // taken from the image data instead of the document would be noticed.
    const QByteArray image = png(4, 3);

    QTest::newRow("drawing") << drawing << QByteArray("media/image1.png") << image << QSizeF(100, 50);
    // A leading slash starts at the package root, other targets at the main part's folder; both
    // name the same part here.
    QTest::newRow("absolute target") << drawing << QByteArray("/word/media/image1.png") << image << QSizeF(100, 50);
    QTest::newRow("VML in points") << QByteArray(
        "<w:pict><v:shape style=\"width:72pt;height:36pt\"><v:imagedata r:id=\"rId5\"/>"
        "</v:shape></w:pict>") << QByteArray("media/image1.png")
                                   << image << QSizeF(72, 36);
    // The style may leave out the zero before the point: .5in is 36 points.
    QTest::newRow("VML in inches") << QByteArray(
        "<w:pict><v:shape id=\"s1\" style=\"width:1in;height:.5in\"><v:imagedata r:id=\"rId5\"/>"
        "</v:shape></w:pict>") << QByteArray("media/image1.png")
                                   << image << QSizeF(72, 36);
    QTest::newRow("missing part") << drawing << QByteArray("media/none.png") << image << QSizeF();
    // The target climbs above the package root, so it names no part, although a file of that name
    // lies in the media folder.
    QTest::newRow("target outside the package") << drawing << QByteArray("../../image1.png") << image << QSizeF();
    // The part is found but cannot be decoded. As with a missing part, only the picture is lost
    // and the text still reads.
    QTest::newRow("not a picture") << drawing << QByteArray("media/image1.png") << QByteArray("GIF89a, or not")
                                   << QSizeF();
}

void TestDocxReader::picture()
{
    QFETCH(QByteArray, run);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, media);
    QFETCH(QSizeF, size);

    const QByteArray rels = relsXml("<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                    "2006/relationships/image\" Target=\""
                                    + target + "\"/>");
    // Letters stand on both sides so that the text shows where the picture went, or that nothing
    // was left in its place. The image lies at the same path in all rows; only the target differs.
    const ReadResult result = readOfficeOpenXml(docx(
        "<w:p><w:r><w:t>a</w:t></w:r><w:r>" + run + "</w:r><w:r><w:t>b</w:t></w:r></w:p>",
        {{QStringLiteral("word/_rels/document.xml.rels"), rels}, {QStringLiteral("word/media/image1.png"), media}}));
    QVERIFY2(result, qPrintable(result.error));

    const QTextCharFormat format = formatOf(*result.document, QString(QChar::ObjectReplacementCharacter));
    // A default QSizeF counts as empty, so it can stand for "no picture".
    if (size.isEmpty()) {
        QVERIFY(!format.isImageFormat());
        QCOMPARE(blockText(*result.document), QStringLiteral("ab"));
        return;
    }
    QVERIFY(format.isImageFormat());
    const QTextImageFormat picture = format.toImageFormat();
    // Rows give sizes in points; the text layout works in pixels, 96 to the inch.
    QCOMPARE(QSizeF(picture.width(), picture.height()), size * (96.0 / 72.0));
    // The format holds only a name; the image itself is a resource of the document under that
    // name. It keeps its 4 by 3 pixels, and the scaling is left to the width and height in the
    // format.
    const QVariant data = result.document->resource(QTextDocument::ImageResource, QUrl(picture.name()));
    QCOMPARE(data.value<QImage>().size(), QSize(4, 3));
    QCOMPARE(blockText(*result.document), QStringLiteral("a\uFFFCb"));
}

void TestDocxReader::errors_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("reason"); // a part of the message

    // The message tells three cases apart: no document of this kind, one that is broken, and one
    // over a limit. The rows check that each input lands in the right one.
    const QString notDocument = QStringLiteral("not a word-processing document");
    const QString damaged = QStringLiteral("damaged");
    const QString tooLarge = QStringLiteral("too large");
    const QByteArray valid = docx(paragraph("text"));

    QTest::newRow("nothing") << QByteArray() << notDocument;
    QTest::newRow("plain text") << QByteArray("Just some words.\n") << notDocument;
    QTest::newRow("XML, not zipped") << documentXml(paragraph("x")) << notDocument;
    // A zip's directory is at its end, so half an archive cannot be opened at all, and the message
    // is not "damaged".
    QTest::newRow("cut-off archive") << valid.left(valid.size() / 2) << notDocument;
    QTest::newRow("no main part") << zip({{QStringLiteral("word/styles.xml"), stylesXml("")}}) << notDocument;
    // Well-formed XML under the right name, but its root element is not a document's.
    QTest::newRow("another vocabulary") << zip({{QStringLiteral("word/document.xml"), "<html><body/></html>"}})
                                        << notDocument;
    QTest::newRow("malformed XML") << docx("<w:p><w:r><w:t>a</w:r></w:p>") << damaged;
    // The zip is intact; the last 30 bytes of the XML, with the closing tags, are missing.
    QTest::newRow("cut-off XML") << zip(
        {{QStringLiteral("word/document.xml"), documentXml(paragraph("x")).chopped(30)}})
                                 << damaged;
    // The entity is harmless and would expand to a few letters. The document is refused for
    // declaring a type at all.
    QTest::newRow("document type declaration")
        << zip({{QStringLiteral("word/document.xml"),
                 "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\">]>"
                     + withoutDeclaration(documentXml(paragraph("&a;")))}})
        << damaged;
    QTest::newRow("encrypted part") << zip({{QStringLiteral("word/document.xml"), documentXml(paragraph("x"))}},
                                           Z_DEFAULT_COMPRESSION, "secret")
                                    << damaged;

    // The main part and kDocxMaxEntries empty ones, so one entry more than the limit.
    Parts many{{QStringLiteral("word/document.xml"), documentXml(paragraph("x"))}};
    for (int i = 0; i < kDocxMaxEntries; ++i)
        many.append({QStringLiteral("word/media/p%1").arg(i), QByteArray()});
    QTest::newRow("too many parts") << zip(many, 0) << QStringLiteral("too many parts");

    // A real bomb: one part just over the limit, highly compressed.
    QByteArray bomb;
    {
        QBuffer buffer(&bomb);
        QuaZip archive(&buffer);
        archive.open(QuaZip::mdCreate);
        QuaZipFile file(&archive);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("word/document.xml")), nullptr, 0, Z_DEFLATED,
                  Z_BEST_COMPRESSION);
        const QByteArray zeros(1024 * 1024, ' ');
        // One block of a mebibyte is written again and again, so the data is not held in memory as
        // a whole. The loop ends once the limit is passed, by at most one block.
        for (qint64 written = 0; written <= kDocxMaxUncompressedBytes; written += zeros.size())
            file.write(zeros);
        file.close();
        archive.close();
    }
    QTest::newRow("part over the limit") << bomb << tooLarge;

    // Headers that lie: the directory says less than the part holds, or
    // two parts claim together more than the limit.
    // What the stated size covers is a whole document, so only the
    // checksum shows that more followed.
    const QByteArray stated = documentXml(paragraph("x"));
    // The surplus is only spaces, which XML permits after the root element, so the text alone
    // gives no hint that anything is wrong.
    QTest::newRow("part larger than stated")
        << withStatedSize(zip({{QStringLiteral("word/document.xml"), stated + QByteArray(1024 * 1024, ' ')}}),
                          "word/document.xml", quint32(stated.size()))
        << damaged;
    // Two thirds and one third, each rounded up past the limit's share: with a limit of 300 this
    // is 101, and the parts state 202 and 101. Each is under the limit by itself, and together
    // they are over it.
    const quint32 third = quint32(kDocxMaxUncompressedBytes / 3 + 1);
    QTest::newRow("parts over the limit together")
        << withStatedSize(withStatedSize(docx(paragraph("x"), {{QStringLiteral("word/styles.xml"), stylesXml("")}}),
                                         "word/document.xml", 2 * third),
                          "word/styles.xml", third)
        << tooLarge;
    // Found only while the text is being read, when the picture is used.
    const QByteArray pictureRels = relsXml("<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/"
                                           "officeDocument/2006/relationships/image\" Target=\"media/big.png\"/>");
    // The picture is really 2 by 2 pixels; only its stated size is over the limit. By then the
    // first paragraph has been read, and the whole document must still be refused, unlike in the
    // rows where a picture merely cannot be shown.
    QTest::newRow("picture over the limit")
        << withStatedSize(docx(paragraph("first")
                                   + "<w:p><w:r><w:pict><v:shape><v:imagedata r:id=\"rId5\"/>"
                                     "</v:shape></w:pict></w:r></w:p>",
                               {{QStringLiteral("word/_rels/document.xml.rels"), pictureRels},
                                {QStringLiteral("word/media/big.png"), png(2, 2)}}),
                          "word/media/big.png", quint32(kDocxMaxUncompressedBytes + 1))
        << tooLarge;
}

void TestDocxReader::errors()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, reason);

    // Only the reading is timed; the archives were built beforehand in errors_data().
    QElapsedTimer timer;
    timer.start();
    const ReadResult result = readOfficeOpenXml(archive);
    const qint64 elapsed = timer.elapsed();
    // A failure must not hand back the part of a document read so far.
    QVERIFY(!result.document);
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    // Refusing is quick: nothing of a bomb is inflated.
    QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
}

// Fonts, images and text documents belong to Qt's GUI side, so this test needs a GUI application
// object.
QTEST_MAIN(TestDocxReader)
#include "test_docx_reader.moc"
