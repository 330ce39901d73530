/*
 * Turns table style markup into region formats and works out which regions a cell falls in. A
 * style has one format slot per region, indexed by the enum's value. The look read from a table's
 * attributes feeds the cell test, which lists regions in the order their formats are to be laid
 * on.
 */
#include "document/docx/table_looks.h"

#include "document/docx/word_values.h"
#include "document/docx/word_xml.h"

namespace docx {

std::optional<TableRegion> tableRegion(QStringView type)
{
    if (type == u"wholeTable")
        return TableRegion::WholeTable;
    if (type == u"band1Vert")
        return TableRegion::Band1Vertical;
    if (type == u"band2Vert")
        return TableRegion::Band2Vertical;
    if (type == u"band1Horz")
        return TableRegion::Band1Horizontal;
    if (type == u"band2Horz")
        return TableRegion::Band2Horizontal;
    if (type == u"firstCol")
        return TableRegion::FirstColumn;
    if (type == u"lastCol")
        return TableRegion::LastColumn;
    if (type == u"firstRow")
        return TableRegion::FirstRow;
    if (type == u"lastRow")
        return TableRegion::LastRow;
    return std::nullopt;
}

void TableStyle::overlay(const TableStyle &o)
{
    // Slots are paired by index, so the formats of a region in `o` land on the same region here.
    for (size_t i = 0; i < regions.size(); ++i) {
        regions[i].run.overlay(o.regions[i].run);
        overlayValue(regions[i].shading, o.regions[i].shading);
    }
}

TableLook readTableLook(const XmlPullReader::Attributes &attributes)
{
    TableLook look;
    // Older writers give a bitmask in hex.
    bool ok = false;
    // With 04A0 the bits 0x0020, 0x0080 and 0x0400 are set: first row, first column and no
    // vertical bands. A missing or non-hex value leaves `ok` false and the defaults stand.
    const uint mask = attribute(attributes, u"val").toUInt(&ok, 16);
    if (ok) {
        look.firstRow = mask & 0x0020;
        look.lastRow = mask & 0x0040;
        look.firstColumn = mask & 0x0080;
        look.lastColumn = mask & 0x0100;
        look.noHorizontalBands = mask & 0x0200;
        look.noVerticalBands = mask & 0x0400;
    }
    // Runs after the mask so that a named attribute overrides its bit; an absent or empty one
    // keeps what the mask gave.
    const auto flag = [&](QStringView name, bool &value) {
        const QStringView text = attribute(attributes, name);
        if (!text.isEmpty())
            value = onOff(text);
    };
    flag(u"firstRow", look.firstRow);
    flag(u"lastRow", look.lastRow);
    flag(u"firstColumn", look.firstColumn);
    flag(u"lastColumn", look.lastColumn);
    flag(u"noHBand", look.noHorizontalBands);
    flag(u"noVBand", look.noVerticalBands);
    return look;
}

QVarLengthArray<TableRegion, 4> cellRegions(const TableLook &look, int row, int column, int span, int gridColumns)
{
    QVarLengthArray<TableRegion, 4> regions;
    const bool header = look.firstRow && row == 0;
    const bool firstColumn = look.firstColumn && column == 0;
    // A merged cell counts as last when it reaches the right edge, as column 2 with span 2 does in
    // a grid of 4. With a grid of 0 columns no cell does.
    const bool lastColumn = look.lastColumn && gridColumns > 0 && column + span >= gridColumns;
    if (!look.noVerticalBands && !firstColumn && !lastColumn) {
        // Bands are counted from after the first column when that is on, so column 1 is then band
        // 0 and gets Band1Vertical.
        const int band = column - (look.firstColumn ? 1 : 0);
        regions.append(band % 2 == 0 ? TableRegion::Band1Vertical : TableRegion::Band2Vertical);
    }
    if (!look.noHorizontalBands && !header) {
        const int band = row - (look.firstRow ? 1 : 0);
        regions.append(band % 2 == 0 ? TableRegion::Band1Horizontal : TableRegion::Band2Horizontal);
    }
    if (firstColumn)
        regions.append(TableRegion::FirstColumn);
    if (lastColumn)
        regions.append(TableRegion::LastColumn);
    if (header)
        regions.append(TableRegion::FirstRow);
    return regions;
}

std::optional<QColor> shadingColor(const XmlPullReader::Attributes &attributes)
{
    const std::optional<QColor> fill = colorValue(attribute(attributes, u"fill"));
    const std::optional<QColor> pattern = colorValue(attribute(attributes, u"color"));
    // A solid one without a readable pattern colour falls back to the fill.
    if (attribute(attributes, u"val") == u"solid" && pattern)
        return pattern;
    return fill;
}

} // namespace docx
