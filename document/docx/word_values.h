// Attribute values of the word-processing vocabulary as Qt's: toggles,
// measures, colours, underlines, symbol-font characters, and text made safe
// to insert into a QTextDocument.
#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>

#include <optional>

namespace docx {

// An absent w:val switches a toggle on.
inline bool onOff(QStringView value)
{
    return !(value == u"0" || value == u"false" || value == u"off" || value == u"none");
}

std::optional<double> number(QStringView text);

// A plain number in the attribute's own unit, or a measure with a unit
// ("12pt", "1in") converted to that unit, given how many of them make a point.
std::optional<double> measure(QStringView text, double unitsPerPoint);

// Twips to the text layout's pixels, clamped to [low, high] points.
std::optional<double> twipsToLayout(QStringView text, double low, double high);

std::optional<QColor> hexColor(QStringView text);

// "auto" is a colour of its own: the one the text would have anyway.
std::optional<QColor> colorValue(QStringView text);

// A w:highlight name; "none" is the invalid colour.
std::optional<QColor> highlightColor(QStringView name);

QTextCharFormat::UnderlineStyle underlineStyle(QStringView value);

// Symbol and Wingdings put their glyphs at the private-use codes F020-F0FF
// (or at their low byte). The few that have a clear Unicode twin get it, so
// they show on machines without those fonts; the others give nothing.
QString symbolText(QStringView font, uint code);

// Characters QTextDocument gives a meaning of its own (frame and object
// markers, paragraph separators) must not come in as text, or they would
// reshape the document's frames.
void makeInsertable(QString &text);

} // namespace docx
