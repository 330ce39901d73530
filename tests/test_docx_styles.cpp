// Style resolution of the word-processing reader, read from a styles part
// alone: document defaults, basedOn chains, circular and unknown bases,
// paragraph against character styles.
#include "document/docx/styles.h"
#include "document/length_units.h"
#include "support/word_xml.h"

#include <QStringList>
#include <QTest>

#include <optional>
#include <type_traits>
#include <utility>

namespace docx {

// Readable failures: every property that is set.
template<typename Value>
void describe(QStringList &parts, const char *name, const std::optional<Value> &value)
{
    // An unset property adds nothing, while one set to false still prints, so bold=0 in a failure
    // message differs from no bold at all.
    if (!value)
        return;
    // Only the branch for the actual type is compiled, so the QColor calls never have to make
    // sense for a number. A colour that is set but invalid prints as none, which keeps it apart
    // from an unset one. The last branch takes whatever converts to double: true prints as 1, a
    // size of 14.0 as 14.
    if constexpr (std::is_same_v<Value, QColor>)
        parts << QStringLiteral("%1=%2").arg(QLatin1String(name),
                                             value->isValid() ? value->name() : QStringLiteral("none"));
    else if constexpr (std::is_same_v<Value, QString>)
        parts << QStringLiteral("%1=%2").arg(QLatin1String(name), *value);
    else if constexpr (std::is_same_v<Value, std::pair<double, int>>)
        parts << QStringLiteral("%1=%2/%3").arg(QLatin1String(name)).arg(value->first).arg(value->second);
    else
        parts << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(double(*value));
}

// Appends the style id to the caller's list when there is one, then joins everything inside
// braces. The result is a heap copy from qstrdup that the receiver must release with delete[], as
// QTest does with toString results.
char *braced(QStringList &parts, const QString &style)
{
    if (!style.isEmpty())
        parts << QStringLiteral("style=") + style;
    // The buffer behind qPrintable dies with this statement, so the text has to be copied before
    // it is returned.
    return qstrdup(qPrintable(QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}')));
}

// QCOMPARE finds this overload through the namespace of its argument, so it has to stay in docx
// beside RunProps. A property missing from the list could make a comparison fail with two
// identical texts.
char *toString(const RunProps &props)
{
    QStringList parts;
    describe(parts, "bold", props.bold);
    describe(parts, "italic", props.italic);
    describe(parts, "strike", props.strike);
    describe(parts, "caps", props.caps);
    describe(parts, "smallCaps", props.smallCaps);
    describe(parts, "hidden", props.hidden);
    describe(parts, "underline", props.underline);
    describe(parts, "verticalAlignment", props.verticalAlignment);
    describe(parts, "pointSize", props.pointSize);
    describe(parts, "color", props.color);
    describe(parts, "highlight", props.highlight);
    describe(parts, "shading", props.shading);
    describe(parts, "family", props.family);
    describe(parts, "eastAsiaFamily", props.eastAsiaFamily);
    describe(parts, "complexFamily", props.complexFamily);
    return braced(parts, props.style);
}

char *toString(const ParaProps &props)
{
    QStringList parts;
    // The flag is cast to int for the numeric branch of describe, and unset stays unset.
    // Qt::AlignRight, for example, prints as alignment=2.
    describe(parts, "alignment", props.alignment ? std::optional<int>(int(*props.alignment)) : std::nullopt);
    describe(parts, "left", props.left);
    describe(parts, "right", props.right);
    describe(parts, "firstLine", props.firstLine);
    describe(parts, "before", props.before);
    describe(parts, "after", props.after);
    describe(parts, "lineHeight", props.lineHeight);
    describe(parts, "rightToLeft", props.rightToLeft);
    describe(parts, "contextualSpacing", props.contextualSpacing);
    describe(parts, "numId", props.numId);
    describe(parts, "level", props.level);
    return braced(parts, props.style);
}

} // namespace docx

using docx::ParaProps;
using docx::RunProps;

// QTest columns carry their values in a QVariant, which needs these types declared. The macro
// specialises a template at global scope, so it has to stand outside the namespaces and before the
// first addColumn that uses the type.
Q_DECLARE_METATYPE(RunProps)
Q_DECLARE_METATYPE(ParaProps)

namespace {

// Chooses the lookup a row of runProperties exercises: CharacterRun goes to characterRun, any
// other value to paragraphRun.
enum class Resolved { ParagraphRun, CharacterRun, Paragraph };

// Builds one style element. An empty type or basedOn leaves out the attribute or element
// altogether instead of writing it empty, which is how the rows get a style without a type or
// without a base. The arguments are pasted in unescaped, so properties must already be well-formed
// XML.
QByteArray style(const QByteArray &type, const QByteArray &id, const QByteArray &basedOn, const QByteArray &properties)
{
    const QByteArray typeAttribute = type.isEmpty() ? QByteArray() : " w:type=\"" + type + "\"";
    const QByteArray base = basedOn.isEmpty() ? QByteArray() : "<w:basedOn w:val=\"" + basedOn + "\"/>";
    return "<w:style" + typeAttribute + " w:styleId=\"" + id + "\">" + base + properties + "</w:style>";
}

// Wraps run properties only. Rows that need paragraph properties call style directly with their
// own wrapper.
QByteArray paragraphStyle(const QByteArray &id, const QByteArray &basedOn, const QByteArray &rPr)
{
    return style("paragraph", id, basedOn, "<w:rPr>" + rPr + "</w:rPr>");
}

QByteArray characterStyle(const QByteArray &id, const QByteArray &basedOn, const QByteArray &rPr)
{
    return style("character", id, basedOn, "<w:rPr>" + rPr + "</w:rPr>");
}

QByteArray runDefaults(const QByteArray &rPr)
{
    return "<w:docDefaults><w:rPrDefault><w:rPr>" + rPr + "</w:rPr></w:rPrDefault></w:docDefaults>";
}

// The parsed forms of FF0000 and 111111 as the rows below write them.
const QColor kRed(0xff, 0, 0);
const QColor kGrey(0x11, 0x11, 0x11);

} // namespace

Q_DECLARE_METATYPE(Resolved)

class TestDocxStyles : public QObject
{
    Q_OBJECT

private slots:
    void runProperties_data();
    void runProperties();
    void paragraphProperties_data();
    void paragraphProperties();
    void defaultParagraphStyle_data();
    void defaultParagraphStyle();
};

// Qt pairs this with runProperties through the _data suffix and runs the test once per row. Column
// names and types must match the QFETCH lines there.
void TestDocxStyles::runProperties_data()
{
    QTest::addColumn<QByteArray>("styles"); // inside w:styles
    QTest::addColumn<Resolved>("resolved");
    QTest::addColumn<QString>("id");
    QTest::addColumn<RunProps>("expected");

    // w:sz counts half-points, so 24 is expected back as 12.0 points.
    const QByteArray defaults = runDefaults("<w:sz w:val=\"24\"/><w:rFonts w:ascii=\"Calibri\"/>");
    // Four deep: each sets one thing of its own and overrides one of its base's.
    const QByteArray chain = paragraphStyle("D", {}, "<w:sz w:val=\"20\"/><w:color w:val=\"FF0000\"/>")
                             + paragraphStyle("C", "D", "<w:sz w:val=\"22\"/><w:b/>")
                             + paragraphStyle("B", "C", "<w:i/><w:rFonts w:ascii=\"Georgia\"/>")
                             + paragraphStyle("A", "B", "<w:sz w:val=\"28\"/><w:b w:val=\"0\"/>");
    // Both styles set a size, so the expected size shows which one was nearer. Bold and italic are
    // each set by one style only, so both appear only if the other style was visited too.
    const QByteArray loop =
        paragraphStyle("A", "B", "<w:sz w:val=\"20\"/><w:b/>") + paragraphStyle("B", "A", "<w:sz w:val=\"30\"/><w:i/>");

    // Empty input must leave a usable sheet that resolves to nothing, without an error.
    QTest::newRow("no styles part") << QByteArray() << Resolved::ParagraphRun << "Normal" << RunProps{};
    QTest::newRow("document defaults under an unknown style")
        << defaults << Resolved::ParagraphRun << "Missing"
        << RunProps{.pointSize = 12.0, .family = QStringLiteral("Calibri")};
    // The style's 36 half-points give 18.0 and replace the default 12.0, while Calibri comes
    // through because the style names no font.
    QTest::newRow("a style over the document defaults")
        << defaults + paragraphStyle("Title", {}, "<w:sz w:val=\"36\"/><w:color w:val=\"111111\"/>")
        << Resolved::ParagraphRun << "Title"
        << RunProps{.pointSize = 18.0, .color = kGrey, .family = QStringLiteral("Calibri")};
    // Size goes 20, 22, 28 from D to A, so A's 28 wins as 14.0. Red comes from D, Georgia and
    // italic from B. A's explicit bold off must arrive as false, not as unset, or C's bold would
    // show through again.
    QTest::newRow("chain four deep, nearest first")
        << chain << Resolved::ParagraphRun << "A"
        << RunProps{
               .bold = false, .italic = true, .pointSize = 14.0, .color = kRed, .family = QStringLiteral("Georgia")};
    // Starting at C sees only C and D: 22 half-points give 11.0, red comes from D, and nothing
    // leaks back from B or A.
    QTest::newRow("chain entered halfway")
        << chain << Resolved::ParagraphRun << "C" << RunProps{.bold = true, .pointSize = 11.0, .color = kRed};
    // A's own 20 beats B's 30, giving 10.0, and B adds italic. The walk has to stop on meeting A
    // again, or the lookup would not return.
    QTest::newRow("two styles based on each other, from the first")
        << loop << Resolved::ParagraphRun << "A" << RunProps{.bold = true, .italic = true, .pointSize = 10.0};
    // The same loop entered at B puts 30 first, giving 15.0, so the result depends on the entry
    // point and not on document order.
    QTest::newRow("two styles based on each other, from the second")
        << loop << Resolved::ParagraphRun << "B" << RunProps{.bold = true, .italic = true, .pointSize = 15.0};
    QTest::newRow("a style based on itself") << paragraphStyle("A", "A", "<w:sz w:val=\"20\"/>")
                                             << Resolved::ParagraphRun << "A" << RunProps{.pointSize = 10.0};
    // The loop joins B and C and never returns to A. A guard that compared only with the starting
    // style would run forever here.
    QTest::newRow("a loop further up the chain")
        << paragraphStyle("A", "B", "<w:b/>") + paragraphStyle("B", "C", "<w:i/>")
               + paragraphStyle("C", "B", "<w:sz w:val=\"20\"/>")
        << Resolved::ParagraphRun << "A" << RunProps{.bold = true, .italic = true, .pointSize = 10.0};
    // A base that can't be found ends the chain; the style's own properties still count.
    QTest::newRow("based on an unknown style") << paragraphStyle("A", "Nowhere", "<w:sz w:val=\"20\"/>")
                                               << Resolved::ParagraphRun << "A" << RunProps{.pointSize = 10.0};
    QTest::newRow("type left out: a paragraph style")
        << style({}, "P", {}, "<w:rPr><w:b/></w:rPr>") << Resolved::ParagraphRun << "P" << RunProps{.bold = true};
    // The later duplicate is ignored whole, not merged: its italic doesn't appear.
    QTest::newRow("the first of two styles of one id")
        << paragraphStyle("P", {}, "<w:b/>") + paragraphStyle("P", {}, "<w:i/>") << Resolved::ParagraphRun << "P"
        << RunProps{.bold = true};
    // The expected style field stays empty although the properties name Strong; only the bold
    // beside it is kept.
    QTest::newRow("a run style named inside a style is not its own")
        << paragraphStyle("P", {}, "<w:rStyle w:val=\"Strong\"/><w:b/>") << Resolved::ParagraphRun << "P"
        << RunProps{.bold = true};

    // Character styles apply on top of the paragraph's run properties, so
    // they leave the document defaults out.
    QTest::newRow("character style chain without the defaults")
        << defaults + characterStyle("Strong", "Emphasis", "<w:b/>")
               + characterStyle("Emphasis", {}, "<w:i/><w:color w:val=\"FF0000\"/>")
        << Resolved::CharacterRun << "Strong" << RunProps{.bold = true, .italic = true, .color = kRed};
    // An id of the wrong type counts as unknown, so only the document defaults are left.
    QTest::newRow("a character style is no paragraph style")
        << defaults + characterStyle("Strong", {}, "<w:b/>") << Resolved::ParagraphRun << "Strong"
        << RunProps{.pointSize = 12.0, .family = QStringLiteral("Calibri")};
    QTest::newRow("a paragraph style is no character style")
        << paragraphStyle("Heading", {}, "<w:b/>") << Resolved::CharacterRun << "Heading" << RunProps{};
    // A base of the other type isn't followed, so Strong's bold must not reach Heading.
    QTest::newRow("a paragraph style based on a character style")
        << characterStyle("Strong", {}, "<w:b/>") + paragraphStyle("Heading", "Strong", "<w:i/>")
        << Resolved::ParagraphRun << "Heading" << RunProps{.italic = true};
    // The same id can exist once per type. Asking for the character style gives bold, although the
    // paragraph style comes first.
    QTest::newRow("one id for a paragraph and a character style")
        << paragraphStyle("Quote", {}, "<w:i/>") + characterStyle("Quote", {}, "<w:b/>") << Resolved::CharacterRun
        << "Quote" << RunProps{.bold = true};
}

void TestDocxStyles::runProperties()
{
    QFETCH(QByteArray, styles);
    QFETCH(Resolved, resolved);
    QFETCH(QString, id);
    QFETCH(RunProps, expected);

    docx::Styles sheet;
    // An empty column is passed on as empty bytes, not wrapped into a styles element with nothing
    // in it. The two are different inputs, and the first row means the former.
    sheet.parse(styles.isEmpty() ? QByteArray() : stylesXml(styles));
    QCOMPARE(resolved == Resolved::CharacterRun ? sheet.characterRun(id) : sheet.paragraphRun(id), expected);
}

void TestDocxStyles::paragraphProperties_data()
{
    QTest::addColumn<QByteArray>("styles"); // inside w:styles
    QTest::addColumn<QString>("id");
    QTest::addColumn<ParaProps>("expected");

    // Only the spacing after is defaulted, so a row that includes these defaults must show 160
    // twips there unless a style overrides it.
    const QByteArray defaults =
        "<w:docDefaults><w:pPrDefault><w:pPr><w:spacing w:after=\"160\"/></w:pPr></w:pPrDefault></w:docDefaults>";
    const auto pPr = [](const QByteArray &id, const QByteArray &basedOn, const QByteArray &properties) {
        return style("paragraph", id, basedOn, "<w:pPr>" + properties + "</w:pPr>");
    };
    const QByteArray chain = pPr("Base", {}, "<w:jc w:val=\"center\"/><w:ind w:left=\"720\" w:right=\"360\"/>")
                             + pPr("Middle", "Base", "<w:ind w:left=\"1440\"/><w:spacing w:before=\"240\"/>")
                             + pPr("Top", "Middle", "<w:jc w:val=\"right\"/>");

    QTest::newRow("document defaults under an unknown style")
        << defaults << "Missing" << ParaProps{.after = twipsToPixels(160)};
    // Indents and spacing are inherited value by value, not element by element. Middle replaces
    // the left indent of 720 with 1440, yet Base's right indent of 360 survives. Before comes from
    // Middle and after from the defaults. Expected lengths use twipsToPixels, so the row tests
    // inheritance and not the pixel figures.
    QTest::newRow("chain three deep, nearest first") << defaults + chain << "Top"
                                                     << ParaProps{.alignment = Qt::AlignRight,
                                                                  .left = twipsToPixels(1440),
                                                                  .right = twipsToPixels(360),
                                                                  .before = twipsToPixels(240),
                                                                  .after = twipsToPixels(160)};
    // A's centring wins over B's right alignment, and right-to-left is picked up from B before the
    // loop closes.
    QTest::newRow("two styles based on each other")
        << pPr("A", "B", "<w:jc w:val=\"center\"/>") + pPr("B", "A", "<w:jc w:val=\"right\"/><w:bidi/>") << "A"
        << ParaProps{.alignment = Qt::AlignHCenter, .rightToLeft = true};
    QTest::newRow("a style based on itself")
        << pPr("A", "A", "<w:jc w:val=\"both\"/>") << "A" << ParaProps{.alignment = Qt::AlignJustify};
    // A hanging indent comes back as a negative first-line indent.
    QTest::newRow("based on an unknown style")
        << pPr("A", "Nowhere", "<w:ind w:hanging=\"360\"/>") << "A" << ParaProps{.firstLine = -twipsToPixels(360)};
    // The two halves of a list reference are inherited separately: the number 3 comes from
    // ListBase, the level 2 from ListItem.
    QTest::newRow("a list named by a style")
        << pPr("ListBase", {}, "<w:numPr><w:numId w:val=\"3\"/></w:numPr>")
               + pPr("ListItem", "ListBase", "<w:numPr><w:ilvl w:val=\"2\"/></w:numPr>")
        << "ListItem" << ParaProps{.numId = 3, .level = 2};
    QTest::newRow("a paragraph style named inside a style is not its own")
        << pPr("P", {}, "<w:pStyle w:val=\"Other\"/><w:bidi/>") << "P" << ParaProps{.rightToLeft = true};
}

void TestDocxStyles::paragraphProperties()
{
    QFETCH(QByteArray, styles);
    QFETCH(QString, id);
    QFETCH(ParaProps, expected);

    docx::Styles sheet;
    sheet.parse(stylesXml(styles));
    QCOMPARE(sheet.paragraph(id), expected);
}

void TestDocxStyles::defaultParagraphStyle_data()
{
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QString>("expected");

    // Written out by hand because the style helper has no way to set w:default.
    const QByteArray normal = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"/>";
    QTest::newRow("marked default") << normal << "Normal";
    // Body is marked as well, but a later mark doesn't replace the first.
    QTest::newRow("the first of two marked")
        << normal + "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Body\"/>"
        << "Normal";
    // The value of the attribute counts, not its presence. Without a default the returned id is
    // empty.
    QTest::newRow("default=0 is not") << QByteArray("<w:style w:type=\"paragraph\" w:default=\"0\" w:styleId=\"N\"/>")
                                      << QString();
    // The mark counts on paragraph styles only.
    QTest::newRow("a default character style is not")
        << QByteArray("<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"Font\"/>") << QString();
    QTest::newRow("none marked") << QByteArray("<w:style w:type=\"paragraph\" w:styleId=\"Body\"/>") << QString();
}

void TestDocxStyles::defaultParagraphStyle()
{
    QFETCH(QByteArray, styles);
    QFETCH(QString, expected);

    docx::Styles sheet;
    sheet.parse(stylesXml(styles));
    QCOMPARE(sheet.defaultParagraphStyle(), expected);
}

// Runs on a core application without a display, which is enough because the tests only parse bytes
// and compare values. The moc include below is needed since the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestDocxStyles)
#include "test_docx_styles.moc"
