// Writes the body's steps into a QTextDocument through one cursor, making
// tables as their cells arrive: how many rows a table has is only known at
// its end.
#pragma once

#include "document/docx/content_steps.h"

#include <QHash>
#include <QList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace docx {

class DocumentWriter
{
public:
    explicit DocumentWriter(QTextDocument *document);

    void write(const Step &step);

    // Closes the one edit block the whole document is written in.
    void finish() { m_cursor.endEditBlock(); }

private:
    struct Merge {
        int row, column, rows, columns;
    };
    struct Background {
        int row, column;
        QColor color;
        bool own; // the cell's own shading, not its table style's
    };
    struct Table {
        QTextTable *table = nullptr;
        int usedRows = 0;
        QList<Merge> merges;
        QList<Background> backgrounds;
        QHash<int, qsizetype> openVertical; // grid column → merge still growing downwards
        QList<int> lastRowColumns;          // the cells opened in the last row so far
    };

    void openCell(const Step &step);
    void endTable(const Step &step);
    void formatLastRow(Table &t, const Step &step);

    QTextDocument *m_document;
    QTextCursor m_cursor;
    QList<Table> m_tables;
    // The block under the cursor is empty and belongs to no paragraph yet:
    // the first block of the document or of a cell, or the one after a table.
    bool m_fresh = true;
};

} // namespace docx
