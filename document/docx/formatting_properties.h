// Run and paragraph properties as a document states them (w:rPr, w:pPr),
// before they become Qt formats. Unset members inherit from the layer below:
// document defaults, then styles, then numbering, then direct formatting.
#pragma once

#include "document/docx/theme_fonts.h"
#include "document/xml_pull_reader.h"

#include <QColor>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <optional>
#include <utility>

namespace docx {

// The largest font size word processors allow.
inline constexpr double kMaxPointSize = 1638.0;
// Indents, spacing: 22 inches either way, as word processors bound them.
inline constexpr double kMaxMarginPoints = 1584.0;

// A property the layer above states replaces the one below.
template<typename Value>
void overlayValue(std::optional<Value> &mine, const std::optional<Value> &theirs)
{
    if (theirs)
        mine = theirs;
}

struct RunProps {
    // {}: unset, also where a designated initializer leaves one out.
    std::optional<bool> bold{}, italic{}, strike{}, caps{}, smallCaps{}, hidden{};
    std::optional<QTextCharFormat::UnderlineStyle> underline{};
    std::optional<QTextCharFormat::VerticalAlignment> verticalAlignment{};
    std::optional<double> pointSize{};
    std::optional<QColor> color{};                            // invalid: automatic
    std::optional<QColor> highlight{};                        // invalid: none
    std::optional<QColor> shading{};                          // invalid: none
    std::optional<QString> family{};                          // for Latin text
    std::optional<QString> eastAsiaFamily{}, complexFamily{}; // fallbacks for other scripts
    QString style{};                                          // w:rStyle of a run

    bool operator==(const RunProps &) const = default;

    // What `o` sets replaces what this sets; its style is not overlaid.
    void overlay(const RunProps &o)
    {
        overlayValue(bold, o.bold);
        overlayValue(italic, o.italic);
        overlayValue(strike, o.strike);
        overlayValue(caps, o.caps);
        overlayValue(smallCaps, o.smallCaps);
        overlayValue(hidden, o.hidden);
        overlayValue(underline, o.underline);
        overlayValue(verticalAlignment, o.verticalAlignment);
        overlayValue(pointSize, o.pointSize);
        overlayValue(color, o.color);
        overlayValue(highlight, o.highlight);
        overlayValue(shading, o.shading);
        overlayValue(family, o.family);
        overlayValue(eastAsiaFamily, o.eastAsiaFamily);
        overlayValue(complexFamily, o.complexFamily);
    }

    QTextCharFormat toFormat() const;
};

struct ParaProps {
    std::optional<Qt::Alignment> alignment{};
    std::optional<double> left{}, right{}, firstLine{}; // layout pixels; a hanging indent is negative
    std::optional<double> before{}, after{};
    std::optional<std::pair<double, int>> lineHeight{}; // value, QTextBlockFormat::LineHeightTypes
    std::optional<bool> rightToLeft{};
    // No space before or after next to a paragraph of the same style.
    std::optional<bool> contextualSpacing{};
    std::optional<int> numId{}, level{};
    QString style{}; // w:pStyle of a paragraph

    bool operator==(const ParaProps &) const = default;

    // What `o` sets replaces what this sets; its style is not overlaid.
    void overlay(const ParaProps &o)
    {
        overlayValue(alignment, o.alignment);
        overlayValue(left, o.left);
        overlayValue(right, o.right);
        overlayValue(firstLine, o.firstLine);
        overlayValue(before, o.before);
        overlayValue(after, o.after);
        overlayValue(lineHeight, o.lineHeight);
        overlayValue(rightToLeft, o.rightToLeft);
        overlayValue(contextualSpacing, o.contextualSpacing);
        overlayValue(numId, o.numId);
        overlayValue(level, o.level);
    }

    QTextBlockFormat toFormat() const;
};

// Reads a w:rPr to its end. Only its own children count: a w:rPrChange
// inside holds the properties as they were before an edit. Theme fonts are
// looked up in `theme` when there is one.
void readRunProps(XmlPullReader &xml, RunProps &props, const ThemeFonts *theme = nullptr);

// Reads a w:pPr to its end; like readRunProps, only its own children count
// (and the two inside w:numPr).
void readParaProps(XmlPullReader &xml, ParaProps &props);

} // namespace docx
