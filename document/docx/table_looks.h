// Table styles: a table's own formats and the conditional ones of its
// regions (header row, first column, banded rows…), and which regions a
// cell is in under the table's w:tblLook.
#pragma once

#include "document/docx/formatting_properties.h"
#include "document/xml_pull_reader.h"

#include <QColor>
#include <QVarLengthArray>

#include <array>
#include <optional>

namespace docx {

// In rising precedence: a later region's formats win.
enum class TableRegion : quint8 {
    WholeTable,
    Band1Vertical,
    Band2Vertical,
    Band1Horizontal,
    Band2Horizontal,
    FirstColumn,
    LastColumn,
    FirstRow,
    LastRow,
    Count
};

// The region a w:tblStylePr's type names, if the reader knows it.
std::optional<TableRegion> tableRegion(QStringView type);

struct TableRegionFormat {
    RunProps run;
    std::optional<QColor> shading; // of the cells; invalid: none
};

struct TableStyle {
    std::array<TableRegionFormat, size_t(TableRegion::Count)> regions;

    TableRegionFormat &operator[](TableRegion region) { return regions[size_t(region)]; }
    const TableRegionFormat &operator[](TableRegion region) const { return regions[size_t(region)]; }

    void overlay(const TableStyle &o);
};

// Which conditional formats a table turns on (w:tblLook). Unstated ones
// are off, so banding is on unless turned off.
struct TableLook {
    bool firstRow = false, lastRow = false, firstColumn = false, lastColumn = false;
    bool noHorizontalBands = false, noVerticalBands = false;
};

TableLook readTableLook(const XmlPullReader::Attributes &attributes);

// The regions of a cell, in rising precedence. The last row is not known
// while the table is read: its formats are laid over it once the table ends.
QVarLengthArray<TableRegion, 4> cellRegions(const TableLook &look, int row, int column, int span, int gridColumns);

// A w:shd's colour: the pattern colour of a solid one, else the fill.
std::optional<QColor> shadingColor(const XmlPullReader::Attributes &attributes);

} // namespace docx
