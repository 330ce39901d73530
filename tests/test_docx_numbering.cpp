// List labels of the word-processing reader's numbering part, read from a
// numbering part alone: formats, starts, several levels, restarts and
// counters at their limits.
#include "document/docx/numbering.h"
#include "support/word_xml.h"

#include <QTest>

namespace {

// The arguments are pasted in unescaped, so a row can pass character references such as &#xFFFC;,
// but a bare quote or < would break the XML. `more` goes inside the level, after its text.
QByteArray level(int ilvl, const QByteArray &format, const QByteArray &text, const QByteArray &start = "1",
                 const QByteArray &more = {})
{
    return "<w:lvl w:ilvl=\"" + QByteArray::number(ilvl) + "\"><w:start w:val=\"" + start + "\"/><w:numFmt w:val=\""
           + format + "\"/><w:lvlText w:val=\"" + text + "\"/>" + more + "</w:lvl>";
}

QByteArray abstractNum(int id, const QByteArray &levels)
{
    return "<w:abstractNum w:abstractNumId=\"" + QByteArray::number(id) + "\">" + levels + "</w:abstractNum>";
}

QByteArray num(int numId, int abstractId, const QByteArray &overrides = {})
{
    return "<w:num w:numId=\"" + QByteArray::number(numId) + "\"><w:abstractNumId w:val=\""
           + QByteArray::number(abstractId) + "\"/>" + overrides + "</w:num>";
}

// The level is text and is written as it stands, so rows can name "9" or "-1", outside the nine
// levels.
QByteArray startOverride(const QByteArray &ilvl, const QByteArray &value)
{
    return "<w:lvlOverride w:ilvl=\"" + ilvl + "\"><w:startOverride w:val=\"" + value + "\"/></w:lvlOverride>";
}

// A single list of one level in the format.
QByteArray oneLevel(const QByteArray &format, const QByteArray &text, const QByteArray &start = "1",
                    const QByteArray &more = {})
{
    // Definition 0 under list 1, so rows built on this number their paragraphs "1:0". A second
    // list over the same counters is made by appending num(2, 0).
    return abstractNum(0, level(0, format, text, start, more)) + num(1, 0);
}

QByteArray bullet(const QByteArray &text, const QByteArray &font)
{
    return oneLevel("bullet", text, "1",
                    "<w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\"/></w:rPr>");
}

// Three levels, "1.", "1.1." and "(a)"; `third` goes into the third's definition.
QByteArray outline(const QByteArray &third = {}, const QByteArray &overrides = {})
{
    // Definition 0 under list 1 again; `overrides` goes into the w:num and so applies to the list,
    // not to the definition.
    return abstractNum(0, level(0, "decimal", "%1.") + level(1, "decimal", "%1.%2.")
                              + level(2, "lowerLetter", "(%3)", "1", third))
           + num(1, 0, overrides);
}

} // namespace

class TestDocxNumbering : public QObject
{
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
};

void TestDocxNumbering::labels_data()
{
    QTest::addColumn<QByteArray>("numbering"); // inside w:numbering
    QTest::addColumn<QString>("paragraphs");   // numId:ilvl of each list paragraph, in document order
    // One label for each entry of `paragraphs`, with the space that closes it. An empty label has
    // no space.
    QTest::addColumn<QStringList>("expected");

    // Formats.
    QTest::newRow("decimal from 1") << oneLevel("decimal", "%1.") << "1:0 1:0 1:0" << QStringList{"1. ", "2. ", "3. "};
    QTest::newRow("decimal from its start")
        << oneLevel("decimal", "%1.", "5") << "1:0 1:0" << QStringList{"5. ", "6. "};
    QTest::newRow("decimal with a leading zero")
        << oneLevel("decimalZero", "%1.", "8") << "1:0 1:0 1:0" << QStringList{"08. ", "09. ", "10. "};
    // Past z the letter is repeated, not carried: 26 is z, 27 aa and 28 bb, where spreadsheet
    // columns would have ab.
    QTest::newRow("letters go on past z")
        << oneLevel("lowerLetter", "%1)", "25") << "1:0 1:0 1:0 1:0" << QStringList{"y) ", "z) ", "aa) ", "bb) "};
    QTest::newRow("capital letters") << oneLevel("upperLetter", "%1.") << "1:0 1:0" << QStringList{"A. ", "B. "};
    QTest::newRow("roman") << oneLevel("lowerRoman", "%1.", "3") << "1:0 1:0 1:0"
                           << QStringList{"iii. ", "iv. ", "v. "};
    // 1994 is M, CM, XC, IV, so three subtractive pairs are covered in one label.
    QTest::newRow("capital roman") << oneLevel("upperRoman", "%1", "1994") << "1:0" << QStringList{"MCMXCIV "};
    // Only the %1 drops out; the text on both sides of it stays.
    QTest::newRow("no number, the rest of the text")
        << oneLevel("none", "Step %1:") << "1:0 1:0" << QStringList{"Step : ", "Step : "};
    QTest::newRow("Symbol bullet") << bullet("\xef\x82\xb7", "Symbol") << "1:0 1:0" << QStringList{"• ", "• "};
    QTest::newRow("Wingdings bullet") << bullet("\xef\x82\xa7", "Wingdings") << "1:0" << QStringList{"▪ "};
    // With a font that is neither Symbol nor Wingdings the private-use character has no known
    // shape, so the plain bullet stands in for it.
    QTest::newRow("private-use bullet of another font")
        << bullet("\xef\x80\xb6", "MyDingbats") << "1:0" << QStringList{"• "};
    QTest::newRow("bullet written as a letter") << bullet("o", "Courier New") << "1:0" << QStringList{"o "};
    QTest::newRow("empty bullet, no label") << bullet("", "Symbol") << "1:0" << QStringList{""};
    // QTextDocument uses U+FFFC for embedded objects and U+2029 for paragraph ends, so a label
    // must carry neither; they come out as U+FFFD and the line separator U+2028.
    QTest::newRow("reserved characters in the text")
        << oneLevel("decimal", "%1&#xFFFC;&#x2029;") << "1:0" << QStringList{"1\uFFFD\u2028 "};

    // Several levels.
    QTest::newRow("%1.%2. with deeper levels restarting")
        << outline() << "1:0 1:1 1:1 1:0 1:1 1:2 1:2 1:1 1:2"
        << QStringList{"1. ", "1.1. ", "1.2. ", "2. ", "2.1. ", "(a) ", "(b) ", "2.2. ", "(a) "};
    // No first-level paragraph has come yet, so %1 shows that level's start, 1, and the second
    // label does not advance it.
    QTest::newRow("a deeper level first shows the levels above at their start")
        << outline() << "1:1 1:1" << QStringList{"1.1. ", "1.2. "};
    // %5 names a level that is not defined and shows 1 in both labels while %1 counts on.
    QTest::newRow("a label naming a level with no definition")
        << oneLevel("decimal", "%1.%5") << "1:0 1:0" << QStringList{"1.1 ", "2.1 "};
    // Both lists point to definition 0 and share its counter: list 2 takes 2, and list 1 goes on
    // with 3.
    QTest::newRow("lists of one definition count on from each other")
        << oneLevel("decimal", "%1.") + num(2, 0) << "1:0 2:0 1:0" << QStringList{"1. ", "2. ", "3. "};

    // Restarts.
    QTest::newRow("start override restarts at the list's first paragraph")
        << oneLevel("decimal", "%1.") + num(2, 0, startOverride("0", "10")) << "1:0 1:0 2:0 2:0"
        << QStringList{"1. ", "2. ", "10. ", "11. "};
    // The 4 replaces the level's own start for good: after "2." the level restarts at 2.4, not
    // 2.1.
    QTest::newRow("start override of a deeper level, also where it restarts")
        << outline({}, startOverride("1", "4")) << "1:0 1:1 1:1 1:0 1:1"
        << QStringList{"1. ", "1.4. ", "1.5. ", "2. ", "2.4. "};
    QTest::newRow("lvlRestart 0: never restarts")
        << outline("<w:lvlRestart w:val=\"0\"/>") << "1:0 1:2 1:2 1:0 1:2 1:1 1:2"
        << QStringList{"1. ", "(a) ", "(b) ", "2. ", "(c) ", "2.1. ", "(d) "};
    // lvlRestart counts levels from 1 while ilvl counts from 0. So "1.2." leaves the letters
    // running to (b), and only "2." brings back (a).
    QTest::newRow("lvlRestart 1: only the first level restarts it")
        << outline("<w:lvlRestart w:val=\"1\"/>") << "1:0 1:1 1:2 1:1 1:2 1:0 1:2"
        << QStringList{"1. ", "1.1. ", "(a) ", "1.2. ", "(b) ", "2. ", "(a) "};
    QTest::newRow("lvlRestart 2: as without it")
        << outline("<w:lvlRestart w:val=\"2\"/>") << "1:0 1:1 1:2 1:1 1:2 1:0 1:2"
        << QStringList{"1. ", "1.1. ", "(a) ", "1.2. ", "(a) ", "2. ", "(a) "};
    // The third level cannot be restarted by a seventh, so the default rule holds and "1.1." takes
    // the letters back to (a).
    QTest::newRow("lvlRestart naming its own or a deeper level is ignored")
        << outline("<w:lvlRestart w:val=\"7\"/>") << "1:2 1:2 1:1 1:2" << QStringList{"(a) ", "(b) ", "1.1. ", "(a) "};

    // Limits.
    QTest::newRow("start beyond the counters' limit")
        << oneLevel("decimal", "%1.", "2147483647") << "1:0 1:0" << QStringList{"1000000. ", "1000001. "};
    QTest::newRow("start override beyond the limit")
        << oneLevel("decimal", "%1.") + num(2, 0, startOverride("0", "2147483647")) << "2:0"
        << QStringList{"1000000. "};
    QTest::newRow("negative start counts from 0")
        << oneLevel("decimal", "%1.", "-5") << "1:0 1:0" << QStringList{"0. ", "1. "};
    QTest::newRow("roman past 3999 in digits") << oneLevel("upperRoman", "%1.", "3998") << "1:0 1:0 1:0"
                                               << QStringList{"MMMCMXCVIII. ", "MMMCMXCIX. ", "4000. "};
    QTest::newRow("roman 0 in digits") << oneLevel("lowerRoman", "%1.", "0") << "1:0" << QStringList{"0. "};
    // 259 is nine full alphabets (234) and 25 more, so Y ten times. 261 would need an eleventh
    // letter and is written in digits.
    QTest::newRow("letters past ten of a kind in digits") << oneLevel("upperLetter", "%1.", "259") << "1:0 1:0 1:0"
                                                          << QStringList{"YYYYYYYYYY. ", "ZZZZZZZZZZ. ", "261. "};
    // ilvl counts from 0, so 9 is a tenth level. Its paragraph gets a bullet, and the first level
    // still goes on to 2.
    QTest::newRow("a level numbered past the ninth is not read")
        << abstractNum(0, level(0, "decimal", "%1.") + level(9, "decimal", "nine %1")) + num(1, 0) << "1:0 1:9 1:0"
        << QStringList{"1. ", "• ", "2. "};
    // -4 counts as level 0, 12 and 30 both as level 8, which is why those two share a counter and
    // give i) and ii).
    QTest::newRow("paragraph levels outside the nine count as the nearest")
        << abstractNum(0, level(0, "decimal", "%1.") + level(8, "lowerRoman", "%9)")) + num(1, 0)
        << "1:-4 1:12 1:30 1:0" << QStringList{"1. ", "i) ", "ii) ", "2. "};
    QTest::newRow("an override of a level past the ninth is not read")
        << oneLevel("decimal", "%1.") + num(2, 0, startOverride("9", "50") + startOverride("-1", "50")) << "2:0"
        << QStringList{"1. "};
    QTest::newRow("an unknown list gets a bullet") << oneLevel("decimal", "%1.") << "7:0" << QStringList{"• "};
    QTest::newRow("a list of an unknown definition gets a bullet") << num(1, 4) << "1:0" << QStringList{"• "};
    QTest::newRow("no numbering part") << QByteArray() << "1:0" << QStringList{"• "};
}

void TestDocxNumbering::labels()
{
    QFETCH(QByteArray, numbering);
    QFETCH(QString, paragraphs);
    QFETCH(QStringList, expected);

    // The counters live in this object, so each row needs a fresh one, parsed first and then asked
    // for labels in document order.
    docx::Numbering lists;
    // An empty row hands over empty bytes as they are; wrapping them would make a valid part
    // without lists, which is another case.
    lists.parse(numbering.isEmpty() ? QByteArray() : numberingXml(numbering));
    QStringList labels;
    for (const QString &paragraph : paragraphs.split(QLatin1Char(' '))) {
        const int numId = paragraph.section(QLatin1Char(':'), 0, 0).toInt();
        const int level = paragraph.section(QLatin1Char(':'), 1, 1).toInt();
        labels << lists.nextLabel(numId, level);
    }
    QCOMPARE(labels, expected);
}

// Labels are plain strings, so no GUI application object is needed.
QTEST_GUILESS_MAIN(TestDocxNumbering)
#include "test_docx_numbering.moc"
