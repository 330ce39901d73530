// The RTF reader: text, formatting, code pages, pictures and hostile input.
#include "document/rtf_reader.h"
#include "support/document_facts.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

using namespace Qt::StringLiterals;

namespace {

// Returns an empty array when the file can't be opened, after printing a warning. A row built on
// it then fails in its own test, because the reader must refuse empty input.
QByteArray fixture(const char *relative)
{
    // FIXTURES has to expand to a string literal, since it is joined with "/" at compile time.
    QFile file(QStringLiteral(FIXTURES "/") + QLatin1String(relative));
    if (!file.open(QIODevice::ReadOnly))
        qWarning("missing fixture %s", relative);
    return file.readAll();
}

// Depth counts the \rtf1 group itself, so depth - 1 more groups open inside it and depth braces
// close them all. A depth of 3 around x gives {\rtf1 {{x}}}. Depth must be at least 1.
QByteArray nested(int depth, const QByteArray &inner)
{
    return "{\\rtf1 " + QByteArray(depth - 1, '{') + inner + QByteArray(depth, '}');
}

// The sides differ, 3 by 2 pixels, so that a reader that swapped width and height would be caught.
// The rows in pictures_data rely on this size.
QByteArray encodedPicture(const char *format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Names the one aspect of a character format that a row of characterFormat checks, so that a
// single test function can serve values of different types.
enum class Property { Bold, Italic, Underline, Strike, PointSize, Foreground, Background, Family };

// The type held in the variant must match what the row stores as its expected value: bool for the
// four styles, double for the size, QColor for the colours and QString for the family.
QVariant property(const QTextCharFormat &format, Property property)
{
    switch (property) {
    case Property::Bold:
        return format.fontWeight() >= QFont::Bold;
    case Property::Italic:
        return format.fontItalic();
    case Property::Underline:
        return format.fontUnderline();
    case Property::Strike:
        return format.fontStrikeOut();
    case Property::PointSize:
        return format.fontPointSize();
    case Property::Foreground:
        // An unset brush would still report black, so it is turned into an invalid QColor. That
        // lets a row tell "automatic" from black that was set explicitly.
        return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor();
    case Property::Background:
        return format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color() : QColor();
    case Property::Family:
        // With no family set, value(0) gives an empty string where indexing an empty list would
        // assert.
        return format.fontFamilies().toStringList().value(0);
    }
    return {};
}

} // namespace

// Lets the enum travel through a test data column as a QVariant. The macro has to stand outside
// any namespace, which is why it comes after the unnamed one.
Q_DECLARE_METATYPE(Property)

class TestRtfReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: it calls readsText_data() once to build the table, then
    // readsText() once for each row. A slot whose _data name doesn't match would run without its
    // rows.
    void readsText_data();
    void readsText();
    void codePages_data();
    void codePages();
    void characterFormat_data();
    void characterFormat();
    void blockFormat_data();
    void blockFormat();
    void pictures_data();
    void pictures();
    void welcomeTexts_data();
    void welcomeTexts();
    void refusesHostileInput_data();
    void refusesHostileInput();
};

void TestRtfReader::readsText_data()
{
    // Columns come before rows, and each row must stream its values in column order with exactly
    // these types. That is why the literals are wrapped in QByteArray or carry the _s suffix.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    // Structure.
    QTest::newRow("groups and delimiting spaces") << QByteArray(R"({\rtf1 one {\b two} three})") << u"one two three"_s;
    // The x ends the number of \fs24 and is itself text, while the space after \b0 only delimits
    // the word and is swallowed. What remains is "xy".
    QTest::newRow("a parameter ends the word") << QByteArray(R"({\rtf1\fs24x\b0 y})") << u"xy"_s;
    QTest::newRow("control symbols") << QByteArray(R"({\rtf1 a\\b\{c\}d\~e\-f\_g})") << u"a\\b{c}d\u00a0ef\u2011g"_s;
    // \line stays inside its paragraph as U+2028, whereas \par starts a new one. Two \par in a row
    // leave an empty paragraph, but the last \par adds no empty one at the end.
    QTest::newRow("paragraphs, lines and tabs")
        << QByteArray(R"({\rtf1 one\par two\line three\tab four\par\par five\par})")
        << u"one\ntwo\u2028three\tfour\n\nfive"_s;
    QTest::newRow("line ends are not text, an escaped one is a paragraph")
        << QByteArray("{\\rtf1 one\r\ntwo\\\nthree}") << u"onetwo\nthree"_s;
    QTest::newRow("typographic characters")
        << QByteArray(R"({\rtf1\lquote a\rquote \ldblquote b\rdblquote \emdash\endash\bullet})")
        << u"\u2018a\u2019\u201cb\u201d\u2014\u2013\u2022"_s;
    QTest::newRow("tables and destinations are not text")
        << QByteArray(R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\stylesheet{\s0 Normal;}})"
                      R"({\info{\title T}{\author A}}{\*\generator G;}{\header H\par}{\footerl F}{\footnote N})"
                      R"({\pict\wmetafile8 0102}Body})")
        << u"Body"_s;
    QTest::newRow("an unknown starred destination is skipped whole")
        << QByteArray(R"({\rtf1 a{\*\unknown b{c\par}d}e})") << u"ae"_s;
    QTest::newRow("an unknown word is ignored") << QByteArray(R"({\rtf1 a\madeupword b})") << u"ab"_s;
    QTest::newRow("a field shows its result")
        << QByteArray(R"({\rtf1 see {\field{\*\fldinst HYPERLINK "x"}{\fldrslt here}}.})") << u"see here."_s;
    QTest::newRow("hidden text") << QByteArray(R"({\rtf1 a{\v hidden}b})") << u"ab"_s;
    // The space after \bin3 is a delimiter and isn't counted. The three bytes skipped are {, } and
    // the backslash, so the b after them is plain text and not the control word \b.
    QTest::newRow("binary data is skipped") << QByteArray(R"({\rtf1 a\bin3 {}\b})") << u"ab"_s;
    // Skipping a group by counting braces alone would end it too early here. The two bytes of
    // \bin2 are }}, the third brace closes the group, and b is text again.
    QTest::newRow("binary data in a skipped group may hold braces")
        << QByteArray(R"({\rtf1 a{\*\blob\bin2 }}}b})") << u"ab"_s;
    // A tab separates cells but does not follow the last one, and \row ends the paragraph. The
    // empty second cell still gets its place, hence two tabs between "one" and "three".
    QTest::newRow("table cells become tabs")
        << QByteArray(R"({\rtf1\trowd\cellx1\cellx2\cellx3\pard\intbl one\cell\cell three\cell\row next})")
        << u"one\t\tthree\nnext"_s;
    // \page straight after \par must not add an empty paragraph, and neither must the \sect at the
    // end.
    QTest::newRow("page breaks end a paragraph once")
        << QByteArray(R"({\rtf1 a\par\page b\page c\sect})") << u"a\nb\nc"_s;
    QTest::newRow("section and column ends end a paragraph")
        << QByteArray(R"({\rtf1 a\sect b\column c})") << u"a\nb\nc"_s;
    QTest::newRow("text after the document is ignored") << QByteArray(R"({\rtf1 a}trailing {junk)") << u"a"_s;
    QTest::newRow("leading space and byte-order mark") << QByteArray("\r\n \xef\xbb\xbf{\\rtf1 a}") << u"a"_s;
    QTest::newRow("empty document") << QByteArray(R"({\rtf1})") << QString();
    // Pairs with the "one group past the limit" row of refusesHostileInput_data: together they pin
    // the limit to exactly kRtfMaxDepth groups.
    QTest::newRow("nesting at the limit") << nested(kRtfMaxDepth, "x") << u"x"_s;
    // Groups still open at the end of the data are accepted. The refusal rows with unclosed groups
    // therefore have to fail for another reason, such as depth or size.
    QTest::newRow("truncated file keeps its text") << QByteArray(R"({\rtf1 Hello {\b world)") << u"Hello world"_s;
    QTest::newRow("truncated in the middle of \\'hh") << QByteArray(R"({\rtf1 caf\'e)") << u"caf"_s;
    QTest::newRow("\\upr reads the Unicode half") << QByteArray(R"({\rtf1{\upr{ansi}{\*\ud{\u955?}}}})") << u"λ"_s;
    QTest::newRow("control characters are dropped") << QByteArray(R"({\rtf1 a\'00\'0a\u13?b})") << u"ab"_s;
    // QTextDocument gives these characters a meaning of its own: 8233 is U+2029, the paragraph
    // separator; -4 is 65532, U+FFFC, which stands for an inline object; -560 is 64976, U+FDD0,
    // which marks a frame. Let through as text, they would corrupt the block structure.
    QTest::newRow("characters that would change structure are replaced")
        << QByteArray(R"({\rtf1 a\u8233?b\u-4?c\u-560?})") << u"a\ufffdb\ufffdc\ufffd"_s;
    QTest::newRow("word-processor file")
        << fixture("rtf/word-processor.rtf")
        << u"Opening remarks\n"
           u"Good evening, and thank you for coming. Tonight’s guests travelled from Zürich, Kyiv and Montréal.\n"
           u"Доброго вечора.こんばんは.\n"
           u"Our agenda:\tone—two–three…\n"
           u"Please keep phones on silent.\n"
           u"example.org"_s;

    // Unicode.
    QTest::newRow("\\u with \\uc1") << QByteArray(R"({\rtf1\uc1\u26085?\u26412?})") << u"日本"_s;
    QTest::newRow("\\u with \\uc0") << QByteArray(R"({\rtf1\uc0\u26085\u26412 x})") << u"日本x"_s;
    QTest::newRow("\\uc2 skips a \\'hh pair") << QByteArray(R"({\rtf1\ansicpg932\uc2\u26085\'93\'fa!})") << u"日!"_s;
    QTest::newRow("\\'hh fallback") << QByteArray(R"({\rtf1 it\u8217\'92s})") << u"it’s"_s;
    // The parameter is a signed 16-bit number, so a negative one has 65536 added: -26215 becomes
    // 39321, which is U+9999.
    QTest::newRow("negative \\u") << QByteArray(R"({\rtf1\u-26215?})") << u"香"_s;
    QTest::newRow("surrogate pair") << QByteArray(R"({\rtf1\u-10179?\u-8704?})") << u"😀"_s;
    QTest::newRow("lone surrogate") << QByteArray(R"({\rtf1\u-10179?x})") << u"\ufffdx"_s;
    QTest::newRow("\\uc belongs to its group") << QByteArray(R"({\rtf1{\uc2\u26085??}\u26412?x})") << u"日本x"_s;
    QTest::newRow("a group end stops skipping") << QByteArray(R"({\rtf1\uc3{\u26085}abc})") << u"日abc"_s;
    // Unclamped, the count would swallow every question mark. The four that remain fix where the
    // clamp lies.
    QTest::newRow("huge \\uc is clamped")
        << QByteArray(R"({\rtf1\uc99999999999\u26085????????????????????})") << u"日????"_s;
    QTest::newRow("overflowing parameter") << QByteArray(R"({\rtf1\u999999999999999999 x})") << u"\ufffd"_s;
}

// A failed check returns from the function at once, so the document is dereferenced only after a
// successful read. The reader's own error text becomes the failure message.
void TestRtfReader::readsText()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    const ReadResult result = readRtf(rtf);
    QVERIFY2(result, qPrintable(result.error));
    QCOMPARE(blockText(*result.document), text);
}

// Each row is {\rtf1\ansi<header> {\fonttbl<fonts>}<body>}: the document's code
// page, the fonts' charsets and the bytes written in them.
void TestRtfReader::codePages_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("fonts");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    // A Traditional Chinese document and its Western font, as TextEdit writes.
    const QByteArray big5 = R"(\ansicpg950)";
    const QByteArray helvetica = R"({\f0\fcharset0 Helvetica;})";

    // The document's code page, for text in no font or a font without \fcharset.
    QTest::newRow("1252 by default") << QByteArray() << QByteArray() << QByteArray(R"(caf\'e9 \'93q\'94)")
                                     << u"café “q”"_s;
    QTest::newRow("\\ansicpg1251") << QByteArray(R"(\ansicpg1251)") << QByteArray()
                                   << QByteArray(R"(\'cf\'f0\'e8\'e2\'e5\'f2)") << u"Привет"_s;
    QTest::newRow("an unknown code page reads as 1252")
        << QByteArray(R"(\ansicpg77777)") << QByteArray() << QByteArray(R"(caf\'e9)") << u"café"_s;
    QTest::newRow("\\ansicpg932 double bytes")
        << QByteArray(R"(\ansicpg932)") << QByteArray() << QByteArray(R"(\'82\'a0\'82\'a2)") << u"あい"_s;
    // The carriage return and line feed between the two halves are not text, so the waiting lead
    // byte must outlive them and still join with \'a0.
    QTest::newRow("a double byte split by a line end")
        << QByteArray(R"(\ansicpg932)") << QByteArray() << QByteArray("\\'82\r\n\\'a0") << u"あ"_s;
    // The trail byte of a pair may be an ordinary ASCII letter: 83 and 41, the letter A, make one
    // katakana character. Treating A as text of its own would split the pair.
    QTest::newRow("escaped lead byte, raw trail byte")
        << QByteArray(R"(\ansicpg932)") << QByteArray() << QByteArray(R"(\'83A)") << u"ア"_s;
    QTest::newRow("a font without \\fcharset in an \\ansicpg1251 document")
        << QByteArray(R"(\ansicpg1251)") << QByteArray(R"({\f0\fswiss Arial;})") << QByteArray(R"(\f0\'c4\'e0)")
        << u"Да"_s;
    // Here A4 A4 is one character and A4 41 another. The same four bytes in the \fcharset0 font of
    // a later row give four separate characters.
    QTest::newRow("a font without \\fcharset in an \\ansicpg950 document takes pairs")
        << big5 << helvetica + QByteArray(R"({\f1 PingFang;})") << QByteArray(R"(\f1\'a4\'a4\'a4A)") << u"中乙"_s;
    // No \f or \deff selects a font for the first two bytes, so they are read as code page 950
    // even though the table defines font 0. Inside the group \f0 applies, and E9 is a single 1252
    // byte.
    QTest::newRow("text in no font takes \\ansicpg, not a \\fcharset0 font's")
        << big5 << helvetica << QByteArray(R"(\'a4\'a4{\f0\'e9})") << u"中é"_s;

    // \fcharset0 is Windows-1252 whatever the document's code page.
    QTest::newRow("TextEdit: \\fcharset0 in an \\ansicpg950 document")
        << QByteArray(R"(\ansicpg950\cocoartf2639)") << QByteArray(R"(\f0\fswiss\fcharset0 Helvetica;)")
        << QByteArray(R"(\f0 Caf\'e9 \'a9 2024)") << u"Café © 2024"_s;
    QTest::newRow("\\fcharset0 in an \\ansicpg950 document has no lead bytes")
        << big5 << helvetica << QByteArray(R"(\f0\'a4\'a4\'a4A)") << u"¤¤¤A"_s;
    QTest::newRow("\\fcharset0 in an \\ansicpg1251 document")
        << QByteArray(R"(\ansicpg1251)") << QByteArray(R"({\f0\fcharset0 Arial;})") << QByteArray(R"(\f0\'c4\'e0)")
        << u"Äà"_s;
    // Byte 8E tells the two apart: it is Ž in Windows-1252 but é in Mac Roman, as the \fcharset77
    // row shows.
    QTest::newRow("\\fcharset0 in a \\mac document")
        << QByteArray(R"(\mac)") << helvetica << QByteArray(R"(\f0\'8e\'e9)") << u"Žé"_s;

    // Other charsets name their own code page.
    QTest::newRow("\\fcharset128 Shift-JIS in a 1252 document")
        << QByteArray(R"(\ansicpg1252)") << QByteArray(R"({\f0\fnil\fcharset128 Gothic;}{\f1 Times;})")
        << QByteArray(R"(\f0\'93\'fa\'96\'7b\f1 caf\'e9)") << u"日本café"_s;

    // One font whose charset names the code page of its bytes.
    const struct {
        int charset;
        const char *bytes;
        // Must be null-terminated, since QString::fromUtf16 is called without a length.
        const char16_t *text;
    } charsets[] = {
        {129, R"(\'c7\'d1)", u"한"}, {134, R"(\'d6\'d0\'ce\'c4)", u"中文"},
        {136, R"(\'a4\'a4)", u"中"}, {161, R"(\'e1)", u"α"},
        {162, R"(\'f0)", u"ğ"},      {163, R"(\'d0)", u"Đ"},
        {177, R"(\'f9)", u"ש"},      {178, R"(\'c7)", u"ا"},
        {186, R"(\'e0)", u"ą"},      {204, R"(\'c4\'e0)", u"Да"},
        {222, R"(\'a1)", u"ก"},      {238, R"(\'9a)", u"š"},
        {77, R"(\'8e)", u"é"},       {254, R"(\'82)", u"é"},
    };
    // The header is left empty, so the document's own code page is 1252. A charset that was
    // ignored would show up as the wrong characters.
    for (const auto &[charset, bytes, text] : charsets) {
        QTest::addRow("\\fcharset%d", charset)
            << QByteArray() << "{\\f1\\fcharset" + QByteArray::number(charset) + " Font;}"
            << "\\f1" + QByteArray(bytes) << QString::fromUtf16(text);
    }
    QTest::newRow("\\fcharset1 takes the document's code page")
        << QByteArray(R"(\ansicpg1251)") << QByteArray(R"({\f1\fcharset1 Arial;})") << QByteArray(R"(\f1\'c4)")
        << u"Д"_s;
    // \deff comes before the font table and the body has no \f at all, so the default font's
    // charset has to be looked up once the table is known.
    QTest::newRow("\\deff font's charset")
        << QByteArray(R"(\deff1)") << QByteArray(R"({\f1\fcharset204 Arial;})") << QByteArray(R"(\'c4\'e0)") << u"Да"_s;

    // \cpg overrides the font's charset, in either order.
    QTest::newRow("\\cpg after \\fcharset0")
        << big5 << QByteArray(R"({\f0\fcharset0\cpg1251 Arial;})") << QByteArray(R"(\f0\'c4\'e0)") << u"Да"_s;
    // Code page 1253 reads the two E1 bytes as two alphas. Had \fcharset136 won by coming last,
    // they would be taken together as one double-byte character.
    QTest::newRow("\\cpg before \\fcharset136")
        << QByteArray() << QByteArray(R"({\f0\cpg1253\fcharset136 Arial;})") << QByteArray(R"(\f0\'e1\'e1)") << u"αα"_s;
    QTest::newRow("\\cpg on a font without \\fcharset")
        << big5 << QByteArray(R"({\f0\cpg1252 Arial;})") << QByteArray(R"(\f0\'a4\'a4)") << u"¤¤"_s;

    // A Symbol font's bytes, ASCII or not, are its own glyphs.
    QTest::newRow("\\fcharset2 Symbol") << QByteArray()
                                        << QByteArray(R"({\f0\froman Times;}{\f1\ftech\fcharset2 Symbol;})")
                                        << QByteArray(R"(\f0 a {\f1 a\'b7p\'b3 W}a)") << u"a α•π≥ Ωa"_s;
    // B7 is a lead byte in code page 936 but a complete glyph in Symbol, so it must not wait for a
    // second byte. \tab remains a control word inside the Symbol font.
    QTest::newRow("\\fcharset2 Symbol in an \\ansicpg936 document")
        << QByteArray(R"(\ansicpg936)") << QByteArray(R"({\f1\fcharset2 Symbol;})") << QByteArray(R"({\f1\'b7\tab}x)")
        << u"•\tx"_s;

    // Switching fonts within a paragraph switches code pages.
    QTest::newRow("font switches mid-paragraph")
        << big5 << helvetica + QByteArray(R"({\f1\fcharset136 PMingLiU;})")
        << QByteArray(R"(\f0 Caf\'e9 \f1\'a4\'a4\f0\'a9 {\f1\'a4\'e5}\'e9)") << u"Café 中© 文é"_s;
    // Each switch has to choose the decoder for the bytes that follow and leave no half pair
    // behind; returning to \f0 must bring Shift-JIS back.
    QTest::newRow("font switches between double-byte charsets")
        << QByteArray() << QByteArray(R"({\f0\fcharset128 MS Gothic;}{\f1\fcharset129 Gulim;})")
        << QByteArray(R"(\f0\'82\'a0\f1\'c7\'d1\f0\'82\'a2)") << u"あ한い"_s;

    // \u is Unicode in any font; \uc counts the fallback bytes one by one.
    QTest::newRow("\\u in a \\fcharset0 font of an \\ansicpg950 document")
        << big5 << helvetica << QByteArray(R"(\f0\uc1\u20013\'a4\'e9)") << u"中é"_s;
    QTest::newRow("\\uc2 skips a pair in a font without \\fcharset")
        << big5 << QByteArray(R"({\f0 PingFang;})") << QByteArray(R"(\f0\uc2\u20013\'a4\'a4!)") << u"中!"_s;
}

void TestRtfReader::codePages()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, fonts);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    // The space ends the last control word of the header and isn't text. Header \ansicpg1251, one
    // font and body \f1\'c4 give {\rtf1\ansi\ansicpg1251 {\fonttbl{\f1\fcharset1 Arial;}}\f1\'c4}.
    // An empty fonts column leaves a bare {\fonttbl}, which must be accepted too.
    const QByteArray rtf = "{\\rtf1\\ansi" + header + " {\\fonttbl" + fonts + "}" + body + "}";
    const ReadResult result = readRtf(rtf);
    QVERIFY2(result, qPrintable(result.error));
    QCOMPARE(blockText(*result.document), text);
}

void TestRtfReader::characterFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<Property>("property");
    QTest::addColumn<QVariant>("expected");

    // The capital marks the letter inside the group, while c after it shows that closing the group
    // restores the earlier format.
    const QByteArray scoped = R"({\rtf1 a{\b\i\ul\strike B}c})";
    QTest::newRow("bold") << scoped << u"B"_s << Property::Bold << QVariant(true);
    QTest::newRow("italic") << scoped << u"B"_s << Property::Italic << QVariant(true);
    QTest::newRow("underline") << scoped << u"B"_s << Property::Underline << QVariant(true);
    QTest::newRow("strike") << scoped << u"B"_s << Property::Strike << QVariant(true);
    QTest::newRow("group end restores bold") << scoped << u"c"_s << Property::Bold << QVariant(false);
    QTest::newRow("group end restores underline") << scoped << u"c"_s << Property::Underline << QVariant(false);
    const QByteArray switched = R"({\rtf1\b\i\ul\strike a\b0\i0\ul0\strike0 Z})";
    QTest::newRow("\\b0") << switched << u"Z"_s << Property::Bold << QVariant(false);
    QTest::newRow("\\i0") << switched << u"Z"_s << Property::Italic << QVariant(false);
    QTest::newRow("\\ul0") << switched << u"Z"_s << Property::Underline << QVariant(false);
    QTest::newRow("\\strike0") << switched << u"Z"_s << Property::Strike << QVariant(false);
    QTest::newRow("\\ulnone") << QByteArray(R"({\rtf1\uldb a\ulnone Z})") << u"Z"_s << Property::Underline
                              << QVariant(false);
    QTest::newRow("\\uldb underlines") << QByteArray(R"({\rtf1\uldb Z})") << u"Z"_s << Property::Underline
                                       << QVariant(true);
    QTest::newRow("\\plain") << QByteArray(R"({\rtf1\b\fs40 a\plain Z})") << u"Z"_s << Property::Bold
                             << QVariant(false);
    // \fs counts half-points, so 36 becomes 18 points.
    QTest::newRow("\\fs in half-points") << QByteArray(R"({\rtf1\fs36 Z})") << u"Z"_s << Property::PointSize
                                         << QVariant(18.0);
    QTest::newRow("12 points by default")
        << QByteArray(R"({\rtf1 Z})") << u"Z"_s << Property::PointSize << QVariant(12.0);
    // The upper bound is 1638 points, which corresponds to \fs3276.
    QTest::newRow("huge \\fs is clamped")
        << QByteArray(R"({\rtf1\fs99999999999 Z})") << u"Z"_s << Property::PointSize << QVariant(1638.0);

    // The lone semicolon at the start of the table is entry 0, the automatic colour, so red is 1,
    // blue 2 and yellow 3. Each letter of the text FAKHN carries a different state.
    const QByteArray colors = R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue255;\red255\green255\blue0;})"
                              R"(\cf1 F\cf0 A\cb2 K{\highlight3 H}\cb0 N})";
    QTest::newRow("\\cf") << colors << u"F"_s << Property::Foreground << QVariant(QColor(255, 0, 0));
    // The invalid colour means that no foreground is set at all, not that it is black; property()
    // returns it when the brush is absent.
    QTest::newRow("\\cf0 is automatic") << colors << u"A"_s << Property::Foreground << QVariant(QColor());
    QTest::newRow("\\cb") << colors << u"K"_s << Property::Background << QVariant(QColor(0, 0, 255));
    QTest::newRow("\\highlight") << colors << u"H"_s << Property::Background << QVariant(QColor(255, 255, 0));
    QTest::newRow("\\cb0 is automatic") << colors << u"N"_s << Property::Background << QVariant(QColor());
    QTest::newRow("colour beyond the table") << QByteArray(R"({\rtf1{\colortbl;\red1\green2\blue3;}\cf9 Z})") << u"Z"_s
                                             << Property::Foreground << QVariant(QColor());

    // The nested \falt name must not leak into "Times". Font 2 spells its name in Shift-JIS bytes,
    // which have to be decoded with that font's own charset, as the document itself names no code
    // page.
    const QByteArray fonts = R"({\rtf1\deff1{\fonttbl{\f0\froman Times{\*\falt Tms};}{\f1\fswiss Arial;})"
                             R"({\f2\fcharset128 \'82\'6c\'82\'72 Gothic;}}D \f0 T\f2 G})";
    QTest::newRow("\\f") << fonts << u"T"_s << Property::Family << QVariant(u"Times"_s);
    QTest::newRow("\\deff") << fonts << u"D"_s << Property::Family << QVariant(u"Arial"_s);
    QTest::newRow("font name in its own charset") << fonts << u"G"_s << Property::Family << QVariant(u"ＭＳ Gothic"_s);
    // The searched fragment is α because the letter a is read through Symbol. The name in the font
    // table must stay Latin, or the family would come out in Greek letters too.
    QTest::newRow("a Symbol font's name is not in Symbol")
        << QByteArray(R"({\rtf1{\fonttbl{\f3\ftech\fcharset2 Symbol;}}\f3 a})") << u"α"_s << Property::Family
        << QVariant(u"Symbol"_s);

    const QByteArray document = fixture("rtf/word-processor.rtf");
    QTest::newRow("file: heading colour")
        << document << u"Opening"_s << Property::Foreground << QVariant(QColor(31, 73, 125));
    QTest::newRow("file: heading font") << document << u"Opening"_s << Property::Family << QVariant(u"Arial"_s);
    QTest::newRow("file: heading size") << document << u"Opening"_s << Property::PointSize << QVariant(16.0);
    QTest::newRow("file: bold run") << document << u"Kyiv"_s << Property::Bold << QVariant(true);
    QTest::newRow("file: run colour") << document << u"Kyiv"_s << Property::Foreground << QVariant(QColor(192, 0, 0));
    QTest::newRow("file: highlight") << document << u"Please"_s << Property::Background
                                     << QVariant(QColor(255, 255, 0));
    QTest::newRow("file: body text not bold") << document << u"Good"_s << Property::Bold << QVariant(false);
}

void TestRtfReader::characterFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, fragment);
    QFETCH(Property, property);
    QFETCH(QVariant, expected);
    const ReadResult result = readRtf(rtf);
    QVERIFY2(result, qPrintable(result.error));
    // Guards the next check against a fragment that isn't in the text. The search ignores case and
    // stops at the first hit, so a row's fragment should be unambiguous.
    QVERIFY2(!result.document->find(fragment).isNull(), qPrintable(fragment));
    // The leading :: is needed because the fetched variable named property hides the function of
    // the same name.
    QCOMPARE(::property(formatOf(*result.document, fragment), property), expected);
}

void TestRtfReader::blockFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("indent");

    // Four paragraphs, numbered from 0. Each \par closes its paragraph with the alignment then in
    // force, and the last one ends without a \par.
    const QByteArray aligned = R"({\rtf1\qc a\par\qr b\par\qj c\par\pard d})";
    QTest::newRow("\\qc") << aligned << 0 << int(Qt::AlignHCenter) << 0.0 << 0.0 << 0.0;
    QTest::newRow("\\qr") << aligned << 1 << int(Qt::AlignRight) << 0.0 << 0.0 << 0.0;
    QTest::newRow("\\qj") << aligned << 2 << int(Qt::AlignJustify) << 0.0 << 0.0 << 0.0;
    QTest::newRow("\\pard resets") << aligned << 3 << int(Qt::AlignLeft) << 0.0 << 0.0 << 0.0;
    // 720 / 15 = 48, 360 / 15 = 24 and -360 / 15 = -24. The first-line indent is negative and
    // counts from the left margin, which makes a hanging indent.
    QTest::newRow("indents in twips, 15 to the pixel")
        << QByteArray(R"({\rtf1\li720\ri360\fi-360 a\par})") << 0 << int(Qt::AlignLeft) << 48.0 << 24.0 << -24.0;
    // The paragraph's format is settled at its \par, not at its first character, so \qc and \li200
    // still apply after the a. The divisor is written 15.0 because integer division would give 13.
    QTest::newRow("properties at the paragraph end count")
        << QByteArray(R"({\rtf1 a\qc\li200\par b})") << 0 << int(Qt::AlignHCenter) << 200 / 15.0 << 0.0 << 0.0;
    QTest::newRow("properties carry to the next paragraph")
        << QByteArray(R"({\rtf1\qr\li200 a\par b})") << 1 << int(Qt::AlignRight) << 200 / 15.0 << 0.0 << 0.0;
    // The second paragraph has no text to carry its alignment, so \qc must be applied when its
    // \par is reached. Block 1 is that empty paragraph.
    QTest::newRow("properties of an empty paragraph")
        << QByteArray(R"({\rtf1 a\par\qc\par b})") << 1 << int(Qt::AlignHCenter) << 0.0 << 0.0 << 0.0;
    // The largest indent is 2112 pixels, or 31680 twips at 15 to the pixel.
    QTest::newRow("huge indent is clamped")
        << QByteArray(R"({\rtf1\li99999999999 a})") << 0 << int(Qt::AlignLeft) << 2112.0 << 0.0 << 0.0;
    const QByteArray document = fixture("rtf/word-processor.rtf");
    QTest::newRow("file: heading") << document << 0 << int(Qt::AlignHCenter) << 0.0 << 0.0 << 0.0;
    QTest::newRow("file: hanging indent") << document << 1 << int(Qt::AlignLeft) << 48.0 << 0.0 << -24.0;
}

void TestRtfReader::blockFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, block);
    QFETCH(int, alignment);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(double, indent);
    const ReadResult result = readRtf(rtf);
    QVERIFY2(result, qPrintable(result.error));
    const QTextBlock textBlock = result.document->findBlockByNumber(block);
    // An out-of-range number gives an invalid block, whose default format could otherwise match a
    // row that expects zeros.
    QVERIFY(textBlock.isValid());
    const QTextBlockFormat format = textBlock.blockFormat();
    // Masks out the vertical bits so that only the horizontal alignment is compared. The margins
    // below are compared as doubles with a tolerance, so 200 / 15.0 need not match to the last
    // bit.
    QCOMPARE(int(format.alignment() & Qt::AlignHorizontal_Mask), alignment);
    QCOMPARE(format.leftMargin(), left);
    QCOMPARE(format.rightMargin(), right);
    QCOMPARE(format.textIndent(), indent);
}

void TestRtfReader::pictures_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("pixels");     // invalid: no picture
    QTest::addColumn<QSizeF>("displayed"); // -1: natural size

    const QByteArray png = encodedPicture("png");
    const QByteArray jpeg = encodedPicture("jpeg");
    // U+FFFC is the character QTextDocument puts in the text where an inline image stands.
    const QString withPicture = u"a\ufffcb"_s;
    // The goal size is in twips: 900 / 15 = 60 and 600 / 15 = 40. The line end after \pichgoal600
    // is essential, as the hex of a PNG starts with 89 and those digits would otherwise extend the
    // parameter.
    QTest::newRow("png in hex with goal size")
        << "{\\rtf1 a{\\pict\\pngblip\\picw3\\pich2\\picwgoal900\\pichgoal600\n" + png.toHex() + "}b}" << withPicture
        << QSize(3, 2) << QSizeF(60, 40);
    // The length must be the exact byte count of the image and leaves out the delimiting space.
    // The raw bytes may contain braces or backslashes that must not be parsed.
    QTest::newRow("png through \\bin at natural size")
        << "{\\rtf1 a{\\pict\\pngblip\\bin" + QByteArray::number(png.size()) + " " + png + "}b}" << withPicture
        << QSize(3, 2) << QSizeF(-1, -1);
    // With no goal size, the percentages apply to the pixel size: 3 * 50% = 1.5 and 2 * 200% = 4.
    QTest::newRow("jpeg scaled") << "{\\rtf1 a{\\pict\\jpegblip\\picscalex50\\picscaley200 " + jpeg.toHex() + "}b}"
                                 << withPicture << QSize(3, 2) << QSizeF(1.5, 4);
    // Both groups hold the same image, so reading the fallback copy as well would put two U+FFFC
    // characters in the text and two images in the document.
    QTest::newRow("only the shape picture of a pair") << "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip " + png.toHex()
                                                             + "}}{\\nonshppict{\\pict\\pngblip " + png.toHex() + "}}b}"
                                                      << withPicture << QSize(3, 2) << QSizeF(-1, -1);
    QTest::newRow("metafile skipped") << QByteArray(R"({\rtf1 a{\pict\wmetafile8\picw3\pich2 010009000003}b})")
                                      << u"ab"_s << QSize() << QSizeF();
    // The first 20 bytes keep the PNG signature but stop inside the image header. The data looks
    // like a PNG, yet can't be decoded, and the surrounding text must still be read.
    QTest::newRow("damaged png skipped") << "{\\rtf1 a{\\pict\\pngblip " + png.left(20).toHex() + "}b}" << u"ab"_s
                                         << QSize() << QSizeF();
    QTest::newRow("picture outside the text skipped")
        << "{\\rtf1{\\header{\\pict\\pngblip " + png.toHex() + "}}ab}" << u"ab"_s << QSize() << QSizeF();
}

void TestRtfReader::pictures()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QSize, pixels);
    QFETCH(QSizeF, displayed);
    const ReadResult result = readRtf(rtf);
    QVERIFY2(result, qPrintable(result.error));
    QCOMPARE(blockText(*result.document), text);

    // The :: reaches the free function, which this member function of the same name would
    // otherwise hide.
    const QList<QTextImageFormat> images = ::pictures(*result.document);
    // An invalid size in the row means that no picture is expected, so the count must then be 0
    // and the remaining checks are skipped.
    QCOMPARE(images.size(), pixels.isValid() ? 1 : 0);
    if (!pixels.isValid())
        return;
    const QTextImageFormat image = images.constFirst();
    // The image format holds only a name. The pixels are kept in the document as a resource under
    // that name, so both halves have to agree for the picture to show.
    const QImage resource = result.document->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
    QCOMPARE(resource.size(), pixels);
    // A size that was never set would read as 0, so it is mapped to -1, the row's mark for natural
    // size.
    QCOMPARE(image.hasProperty(QTextFormat::ImageWidth) ? image.width() : -1.0, displayed.width());
    QCOMPARE(image.hasProperty(QTextFormat::ImageHeight) ? image.height() : -1.0, displayed.height());
}

// The paths climb out of the fixtures to the resource files themselves, so editing either text may
// require changes here. Both files go through the same checks and differ only in the expected
// colour.
void TestRtfReader::welcomeTexts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QColor>("color");
    QTest::newRow("for light backgrounds")
        << QStringLiteral(FIXTURES "/../../resources/rtf/firstTip-W.rtf") << QColor(34, 34, 34);
    QTest::newRow("for dark backgrounds")
        << QStringLiteral(FIXTURES "/../../resources/rtf/firstTip-B.rtf") << QColor(240, 240, 240);
}

void TestRtfReader::welcomeTexts()
{
    QFETCH(QString, path);
    QFETCH(QColor, color);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const ReadResult result = readRtf(file.readAll());
    QVERIFY2(result, qPrintable(result.error));
    const QTextDocument &document = *result.document;

    QCOMPARE(document.blockCount(), 11);
    const QTextBlock title = document.firstBlock();
    QCOMPARE(title.text(), u"Welcome to Vellicue Pro!"_s);
    const QTextCharFormat titleFormat = formatOf(document, title.text());
    QVERIFY(titleFormat.fontWeight() >= QFont::Bold);
    QCOMPARE(titleFormat.fontPointSize(), 18.0);
    QCOMPARE(titleFormat.foreground().color(), color);
    // Compares the whole list, so an additional fallback family would fail as well.
    QCOMPARE(titleFormat.fontFamilies().toStringList(), QStringList{u"Helvetica"_s});

    // The title is followed by one empty paragraph, which is why the body is taken two blocks
    // further on.
    QVERIFY(title.next().text().isEmpty());
    const QTextBlock body = title.next().next();
    QVERIFY(body.text().startsWith(u"Please click the Start Scrolling button"_s));
    const QTextCharFormat bodyFormat = formatOf(document, u"Please"_s);
    QVERIFY(bodyFormat.fontWeight() < QFont::Bold);
    QCOMPARE(bodyFormat.fontPointSize(), 14.0);
    QCOMPARE(bodyFormat.foreground().color(), color);
    QCOMPARE(document.lastBlock().text(), u"Portland, Oregon"_s);
}

void TestRtfReader::refusesHostileInput_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::newRow("plain text") << QByteArray("Hello, world");
    QTest::newRow("empty") << QByteArray();
    // Valid RTF further inside doesn't help: the header has to come first, with only white space
    // and a byte-order mark accepted before it.
    QTest::newRow("HTML") << QByteArray("<html><body>{\\rtf1 a}</body></html>");
    QTest::newRow("text before the header") << QByteArray(R"(x{\rtf1 a})");
    QTest::newRow("misspelt header") << QByteArray(R"({\rt1 a})");
    QTest::newRow("100000 groups deep") << nested(100000, "x");
    QTest::newRow("one group past the limit") << nested(kRtfMaxDepth + 1, "x");
    // The depth limit has to hold while a group is being skipped too, not just where text is read.
    // The groups are never closed, but that alone would be accepted as truncation.
    QTest::newRow("deep nesting in a skipped group") << QByteArray(R"({\rtf1{\*\skip )") + QByteArray(100000, '{');
    // Only four bytes, abc}, follow the delimiter, where 100 are announced. Unlike text that
    // breaks off, this is refused.
    QTest::newRow("\\bin beyond the end") << QByteArray(R"({\rtf1 a\bin100 abc})");
    QTest::newRow("\\bin with an overflowing length") << QByteArray(R"({\rtf1 a\bin99999999999999999999 abc})");
    QByteArray huge(kRtfMaxBytes + 1, ' ');
    // The header is exactly seven bytes and replaces seven spaces, so the size stays one byte over
    // the limit.
    huge.replace(0, 7, "{\\rtf1 ");
    QTest::newRow("larger than the limit") << huge;
}

void TestRtfReader::refusesHostileInput()
{
    QFETCH(QByteArray, rtf);
    QElapsedTimer timer;
    timer.start();
    const ReadResult result = readRtf(rtf);
    QVERIFY(!result);
    QVERIFY(!result.error.isEmpty());
    // A refusal must also come quickly. The timer covers readRtf() alone, since the large inputs
    // were built earlier in the data function.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
}

// Supplies main() and the application object, then runs the slots. The .moc is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestRtfReader)
#include "test_rtf_reader.moc"
