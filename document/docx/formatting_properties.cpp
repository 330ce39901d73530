/*
 * Reads w:rPr and w:pPr elements into RunProps and ParaProps, and turns those into Qt formats. The
 * readers set just the members the XML states with a usable value and leave the others as they
 * were, so that layers can be overlaid before toFormat() is called on the result. The toFormat()
 * methods carry this on: an unset member leaves its Qt property absent instead of writing a
 * default. Sizes are bounded while reading, so the conversions take the values as they are.
 */
#include "document/docx/formatting_properties.h"

#include "document/docx/word_values.h"
#include "document/docx/word_xml.h"
#include "document/length_units.h"

#include <QFont>

namespace docx {

// Unset members leave no property behind, which lets code that asks hasProperty() tell "not
// stated" from "stated as off". The members hidden and style have no counterpart in the format and
// are not carried over.
QTextCharFormat RunProps::toFormat() const
{
    QTextCharFormat f;
    // A stated false is written as normal weight, so a run can undo the bold of its style.
    if (bold)
        f.setFontWeight(*bold ? QFont::Bold : QFont::Normal);
    if (italic)
        f.setFontItalic(*italic);
    if (underline)
        f.setUnderlineStyle(*underline);
    if (strike)
        f.setFontStrikeOut(*strike);
    // Full capitals win when both are on; a stated false writes nothing.
    if (caps && *caps)
        f.setFontCapitalization(QFont::AllUppercase);
    else if (smallCaps && *smallCaps)
        f.setFontCapitalization(QFont::SmallCaps);
    if (pointSize)
        f.setFontPointSize(*pointSize);
    // An invalid color means automatic: without a foreground the text takes the default color of
    // wherever it is shown.
    if (color && color->isValid())
        f.setForeground(*color);
    // Qt has one background for both, so a highlight covers the shading. A highlight of none is
    // invalid and lets the shading through.
    if (highlight && highlight->isValid())
        f.setBackground(*highlight);
    else if (shading && shading->isValid())
        f.setBackground(*shading);
    // Fonts for other scripts only as fallbacks of a Latin one: alone they
    // would replace the default font of Latin text too.
    if (family && !family->isEmpty()) {
        QStringList families{*family};
        // With Latin font A, East Asian B and complex A the list becomes A, B: the Latin font
        // leads and repeats are skipped.
        for (const std::optional<QString> *other : {&eastAsiaFamily, &complexFamily}) {
            if (*other && !(*other)->isEmpty() && !families.contains(**other))
                families.append(**other);
        }
        f.setFontFamilies(families);
    }
    if (verticalAlignment)
        f.setVerticalAlignment(*verticalAlignment);
    return f;
}

// Takes over what Qt can hold in a block format. Numbering, style and contextualSpacing are left
// behind, as they depend on more than this one paragraph.
QTextBlockFormat ParaProps::toFormat() const
{
    QTextBlockFormat f;
    if (alignment)
        f.setAlignment(*alignment);
    if (left)
        f.setLeftMargin(*left);
    if (right)
        f.setRightMargin(*right);
    if (firstLine)
        f.setTextIndent(*firstLine);
    if (before)
        f.setTopMargin(*before);
    if (after)
        f.setBottomMargin(*after);
    if (lineHeight)
        f.setLineHeight(lineHeight->first, lineHeight->second);
    if (rightToLeft)
        f.setLayoutDirection(*rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    return f;
}

// Expects the reader on the start tag of the w:rPr. What the element does not mention stays in
// `props`, so one already filled can be passed in.
void readRunProps(XmlPullReader &xml, RunProps &props, const ThemeFonts *theme)
{
    walkElement(xml, [&](int depth) {
        if (depth != 1 || namespaceOf(xml) != Ns::W)
            return false;
        const QStringView name = xml.name();
        const XmlPullReader::Attributes attributes = xml.attributes();
        const QStringView val = attribute(attributes, u"val");
        if (name == u"b")
            props.bold = onOff(val);
        else if (name == u"i")
            props.italic = onOff(val);
        else if (name == u"strike" || name == u"dstrike")
            props.strike = onOff(val);
        else if (name == u"caps")
            props.caps = onOff(val);
        else if (name == u"smallCaps")
            props.smallCaps = onOff(val);
        else if (name == u"vanish")
            props.hidden = onOff(val);
        else if (name == u"u")
            props.underline = underlineStyle(val);
        else if (name == u"sz") {
            // The size counts half points: 24 gives 12 points. The lower bound keeps zero and
            // negative sizes out, which Qt does not accept as point sizes.
            if (const std::optional<double> halfPoints = measure(val, 2.0))
                props.pointSize = qBound(1.0, *halfPoints / 2.0, kMaxPointSize);
        } else if (name == u"color") {
            // The outer optional tells whether the value could be used at all; an invalid QColor
            // inside it still counts as stated and replaces an earlier color.
            if (const std::optional<QColor> color = colorValue(val))
                props.color = color;
        } else if (name == u"highlight") {
            if (const std::optional<QColor> color = highlightColor(val))
                props.highlight = color;
        } else if (name == u"shd") {
            const std::optional<QColor> fill = colorValue(attribute(attributes, u"fill"));
            const std::optional<QColor> pattern = colorValue(attribute(attributes, u"color"));
            // A solid pattern covers the whole fill, so its own color is what shows. Other
            // patterns are reduced to the fill: yellow fill with a black pattern gives black for
            // "solid" and yellow for the rest.
            if (val == u"solid" && pattern)
                props.shading = pattern;
            else if (fill)
                props.shading = fill;
        } else if (name == u"rFonts") {
            // A theme font replaces the font named beside it.
            const auto font = [&](QStringView themeName, QStringView plainName) {
                if (theme) {
                    const QStringView themeFont = attribute(attributes, themeName);
                    // A theme name that leads to no font falls through to the plain name.
                    if (!themeFont.isEmpty()) {
                        QString family = theme->font(themeFont);
                        if (!family.isEmpty())
                            return family;
                    }
                }
                return attribute(attributes, plainName).toString();
            };
            // The ascii pair is tried in full, theme and plain, before the hAnsi pair. If all four
            // give nothing, the family stays unset and is inherited.
            QString family = font(u"asciiTheme", u"ascii");
            if (family.isEmpty())
                family = font(u"hAnsiTheme", u"hAnsi");
            if (!family.isEmpty())
                props.family = family;
            if (QString eastAsia = font(u"eastAsiaTheme", u"eastAsia"); !eastAsia.isEmpty())
                props.eastAsiaFamily = eastAsia;
            if (QString complex = font(u"cstheme", u"cs"); !complex.isEmpty())
                props.complexFamily = complex;
        } else if (name == u"vertAlign") {
            // Any other value leaves the alignment as it was.
            if (val == u"superscript")
                props.verticalAlignment = QTextCharFormat::AlignSuperScript;
            else if (val == u"subscript")
                props.verticalAlignment = QTextCharFormat::AlignSubScript;
            else if (val == u"baseline")
                props.verticalAlignment = QTextCharFormat::AlignNormal;
        } else if (name == u"rStyle") {
            props.style = val.toString();
        }
        return false;
    });
}

// Expects the reader on the start tag of the w:pPr, and like readRunProps keeps what `props`
// already holds where the element is silent.
void readParaProps(XmlPullReader &xml, ParaProps &props)
{
    // Kept between the calls of the lambda: elements arrive in document order, so a child at depth
    // 2 belongs to the depth 1 element seen last.
    bool inNumPr = false;
    walkElement(xml, [&](int depth) {
        if (namespaceOf(xml) != Ns::W)
            return false;
        const QStringView name = xml.name();
        const XmlPullReader::Attributes attributes = xml.attributes();
        const QStringView val = attribute(attributes, u"val");
        if (depth == 2 && inNumPr) {
            bool ok = false;
            const int value = val.toInt(&ok);
            // Lists have nine levels, 0 to 8, so a stated 12 becomes 8. The numId is taken as it
            // stands, and whether such a list exists shows when it is looked up.
            if (ok && name == u"ilvl")
                props.level = qBound(0, value, 8);
            else if (ok && name == u"numId")
                props.numId = value;
            return false;
        }
        if (depth != 1)
            return false;
        // Set anew for each direct child in the w namespace, so the children of a w:rPr or
        // w:pPrChange are not taken for numbering.
        inNumPr = name == u"numPr";
        if (name == u"pStyle") {
            props.style = val.toString();
        } else if (name == u"jc") {
            if (val == u"left" || val == u"start")
                props.alignment = Qt::AlignLeft;
            else if (val == u"center")
                props.alignment = Qt::AlignHCenter;
            else if (val == u"right" || val == u"end")
                props.alignment = Qt::AlignRight;
            else if (val == u"both" || val == u"distribute" || val.endsWith(u"Kashida") || val == u"thaiDistribute")
                props.alignment = Qt::AlignJustify;
        } else if (name == u"ind") {
            // Two spellings of the same side; the second counts where the first is missing or
            // empty.
            const auto side = [&](QStringView a, QStringView b) {
                QStringView text = attribute(attributes, a);
                return text.isEmpty() ? attribute(attributes, b) : text;
            };
            if (auto v = twipsToLayout(side(u"left", u"start"), -kMaxMarginPoints, kMaxMarginPoints))
                props.left = v;
            if (auto v = twipsToLayout(side(u"right", u"end"), -kMaxMarginPoints, kMaxMarginPoints))
                props.right = v;
            if (auto v = twipsToLayout(attribute(attributes, u"firstLine"), 0, kMaxMarginPoints))
                props.firstLine = v;
            // Read after firstLine, so a hanging indent wins when both are given. With left 720
            // and hanging 360 twips the first line begins a quarter inch from the edge and the
            // others half an inch.
            if (auto v = twipsToLayout(attribute(attributes, u"hanging"), 0, kMaxMarginPoints))
                props.firstLine = -*v;
        } else if (name == u"spacing") {
            if (auto v = twipsToLayout(attribute(attributes, u"before"), 0, kMaxMarginPoints))
                props.before = v;
            if (auto v = twipsToLayout(attribute(attributes, u"after"), 0, kMaxMarginPoints))
                props.after = v;
            // The rule decides the unit: "exact" and "atLeast" give a height in twips, anything
            // else counts 240ths of a line, so 360 becomes 150 percent. An exact height is kept at
            // 20 twips, one point, or more, since lines of no height would fall on each other. A
            // proportional value of zero or less is ignored.
            if (const std::optional<double> line = measure(attribute(attributes, u"line"), 20.0)) {
                const QStringView rule = attribute(attributes, u"lineRule");
                if (rule == u"exact")
                    props.lineHeight = {twipsToPixels(qBound(20.0, *line, kMaxMarginPoints * 20.0)),
                                        int(QTextBlockFormat::FixedHeight)};
                else if (rule == u"atLeast")
                    props.lineHeight = {twipsToPixels(qBound(0.0, *line, kMaxMarginPoints * 20.0)),
                                        int(QTextBlockFormat::MinimumHeight)};
                else if (*line > 0) // 240 is single spacing
                    props.lineHeight = {qBound(10.0, *line * 100.0 / 240.0, 1000.0),
                                        int(QTextBlockFormat::ProportionalHeight)};
            }
        } else if (name == u"bidi") {
            // A stated false is kept too and sets left to right over a right-to-left style.
            props.rightToLeft = onOff(val);
        } else if (name == u"contextualSpacing") {
            props.contextualSpacing = onOff(val);
        }
        return false;
    });
}

} // namespace docx
