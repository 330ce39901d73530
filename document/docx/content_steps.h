// What the body parser hands the document writer: a paragraph, a break,
// text, a picture, a table cell, the end of a table. Everything is decided
// by the time a step is made; writing it only carries it out.
#pragma once

#include <QImage>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextLength>

#include <memory>

namespace docx {

// Columns of one table; wider rows pour their extra cells into the last one.
inline constexpr int kMaxTableColumns = 64;

enum class CellMerge : quint8 { None, Restart, Continue };

// How wide a table and its grid columns are; variable lengths where the
// document does not say.
struct TableLayout {
    QTextLength width;
    QList<QTextLength> columns;
};

struct Step {
    enum class Kind : quint8 { Paragraph, Break, Text, Picture, Cell, EndTable };

    Kind kind = Kind::Text;
    QString text;                 // Text: the characters; Paragraph: a list label; Picture: the resource name
    QTextCharFormat charFormat;   // Text; Paragraph: of the block and its label; EndTable: of the last row
    QTextBlockFormat blockFormat; // Paragraph
    QImage image;                 // Picture: its data, the first time the name is used
    double width = 0, height = 0; // Picture: in layout pixels; 0 for the picture's own size
    int row = 0, column = 0, span = 1, gridColumns = 0; // Cell
    CellMerge merge = CellMerge::None;                  // Cell
    QColor background;                                  // Cell; EndTable: of the last row; invalid for none
    bool ownBackground = false;                         // Cell: the background is the cell's own shading
    std::shared_ptr<const TableLayout> layout;          // EndTable
    bool newTable = false;                              // Cell: the first of its table
    bool overflow = false;                              // Cell: beyond the last column, poured into it
    bool dropPreviousAfter = false;                     // Paragraph: the paragraph before it loses its space after
};

} // namespace docx
