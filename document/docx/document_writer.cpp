/*
 * Turns the parser's steps into edits of a QTextDocument, one write() per step in document order,
 * between the edit block the constructor opens and finish() closes. Open tables form a stack, so
 * cells and table ends concern the innermost one, and a nested table is ended before its outer one
 * goes on. While a table is open, openCell() grows it and moves the cursor into the new cell, but
 * merges and backgrounds are just noted; endTable() applies them once the number of rows is known.
 * m_fresh passes between the steps whether the next paragraph takes over the block at the cursor
 * or inserts its own.
 */
#include "document/docx/document_writer.h"

#include <QTextBlock>
#include <QTextImageFormat>

#include <QUrl>
#include <algorithm>

namespace docx {

DocumentWriter::DocumentWriter(QTextDocument *document)
    : m_document(document)
    , m_cursor(document)
{
    // Qt puts off its change notifications and layout until the outermost edit block ends, so a
    // long document is not laid out again after each step.
    m_cursor.beginEditBlock();
}

void DocumentWriter::write(const Step &step)
{
    switch (step.kind) {
    case Step::Kind::Paragraph:
        // An empty block is already there, so it is reformatted; inserting another would leave a
        // blank paragraph at the start of the document, of a cell or after a table.
        if (m_fresh) {
            m_cursor.setBlockFormat(step.blockFormat);
            m_cursor.setBlockCharFormat(step.charFormat);
        } else {
            // The cursor still stands in the previous paragraph here, so its format has to be
            // changed before insertBlock() moves on.
            if (step.dropPreviousAfter) {
                QTextBlockFormat previous = m_cursor.blockFormat();
                previous.setBottomMargin(0);
                m_cursor.setBlockFormat(previous);
            }
            m_cursor.insertBlock(step.blockFormat, step.charFormat);
        }
        m_fresh = false;
        if (!step.text.isEmpty())
            m_cursor.insertText(step.text, step.charFormat);
        break;
    case Step::Kind::Break:
        // The new block copies both formats, so the text after a break keeps the paragraph's
        // indents and alignment.
        m_cursor.insertBlock(m_cursor.blockFormat(), m_cursor.blockCharFormat());
        break;
    case Step::Kind::Text:
        m_cursor.insertText(step.text, step.charFormat);
        break;
    case Step::Kind::Picture: {
        // Later steps with the same name carry no image and refer to the resource added here.
        if (!step.image.isNull())
            m_document->addResource(QTextDocument::ImageResource, QUrl(step.text), step.image);
        QTextImageFormat format;
        format.setName(step.text);
        if (step.width > 0 && step.height > 0) {
            format.setWidth(step.width);
            format.setHeight(step.height);
        }
        m_cursor.insertImage(format);
        break;
    }
    case Step::Kind::Cell:
        openCell(step);
        break;
    case Step::Kind::EndTable:
        endTable(step);
        break;
    }
}

void DocumentWriter::openCell(const Step &step)
{
    if (step.newTable) {
        // The first cell may reach beyond the stated grid: gridColumns 2 with column 0 and span 3
        // makes three columns.
        const int columns = qBound(1, qMax(step.gridColumns, step.column + step.span), kMaxTableColumns);
        Table table;
        table.table = m_cursor.insertTable(1, columns);
        m_tables.append(table);
    }
    if (m_tables.isEmpty())
        return;
    Table &t = m_tables.last();
    QTextTable *table = t.table;
    // Four rows that need a fifth become max(1, 4) = 4 rows more, so eight; long tables thus need
    // few appendRows() calls.
    if (table->rows() <= step.row) // grows by doubling, trimmed at the end
        table->appendRows(qMax(step.row + 1 - table->rows(), table->rows()));
    if (table->columns() < step.column + step.span)
        table->appendColumns(step.column + step.span - table->columns());
    // A new row begins: the list starts over, so at the end of the table it holds the columns of
    // the last row.
    if (step.row + 1 > t.usedRows)
        t.lastRowColumns.clear();
    t.usedRows = qMax(t.usedRows, step.row + 1);

    // A continuing cell just stretches the merge open in its column: one begun in row 2 and
    // continued in row 4 has 4 - 2 + 1 = 3 rows. No cell is opened, so the cursor stays where it
    // was.
    if (step.merge == CellMerge::Continue) {
        const auto open = t.openVertical.constFind(step.column);
        if (open != t.openVertical.cend()) {
            Merge &merge = t.merges[*open];
            merge.rows = step.row - merge.row + 1;
        }
        return;
    }
    // A cell of its own ends the merge growing in its column and may begin another. One poured
    // into the last column does neither, since that column already has its cell. openVertical
    // holds indexes, which stay right because merges are appended and not removed.
    if (!step.overflow) {
        t.openVertical.remove(step.column);
        if (step.span > 1 || step.merge == CellMerge::Restart) {
            t.merges.append({step.row, step.column, 1, step.span});
            if (step.merge == CellMerge::Restart)
                t.openVertical.insert(step.column, t.merges.size() - 1);
        }
    }
    const QTextTableCell cell = table->cellAt(step.row, step.column);
    if (!cell.isValid())
        return;
    if (step.row + 1 == t.usedRows)
        t.lastRowColumns.append(step.column);
    if (step.background.isValid())
        t.backgrounds.append({step.row, step.column, step.background, step.ownBackground});
    // The end of the cell, not its start: a cell poured into this one goes after the text already
    // there, and m_fresh is then false so that its first paragraph gets a block of its own.
    m_cursor.setPosition(cell.lastCursorPosition().position());
    m_fresh = cell.firstCursorPosition().position() == cell.lastCursorPosition().position();
}

// The last row's formats go under what the cells' text says itself: a
// property is added only where a character does not have it already. The
// cells' own shading stays.
void DocumentWriter::formatLastRow(Table &t, const Step &step)
{
    const int row = t.usedRows - 1;
    if (row < 0)
        return;
    if (step.background.isValid()) {
        // The row's color is appended behind a table style's entry for the same cell, and
        // endTable() applies the list in order, so the row's color wins.
        for (const int column : std::as_const(t.lastRowColumns)) {
            const auto own = std::find_if(t.backgrounds.cbegin(), t.backgrounds.cend(), [&](const Background &b) {
                return b.row == row && b.column == column && b.own;
            });
            if (own == t.backgrounds.cend())
                t.backgrounds.append({row, column, step.background, false});
        }
    }
    const QMap<int, QVariant> properties = step.charFormat.properties();
    if (properties.isEmpty())
        return;
    QTextCursor cursor(m_document);
    for (const int column : std::as_const(t.lastRowColumns)) {
        const QTextTableCell cell = t.table->cellAt(row, column);
        if (!cell.isValid())
            continue;
        const int end = cell.lastPosition();
        for (QTextBlock block = m_document->findBlock(cell.firstPosition()); block.isValid() && block.position() <= end;
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat has = fragment.charFormat();
                QTextCharFormat added;
                for (auto p = properties.cbegin(); p != properties.cend(); ++p) {
                    // For a row format with bold and a color, a fragment that has a color gets
                    // just the bold.
                    if (!has.hasProperty(p.key()))
                        added.setProperty(p.key(), p.value());
                }
                if (added.properties().isEmpty())
                    continue;
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(added);
            }
        }
    }
}

void DocumentWriter::endTable(const Step &step)
{
    if (m_tables.isEmpty())
        return;
    // Off the stack at once, so the enclosing table, if there is one, takes the cells that follow.
    Table t = m_tables.takeLast();
    QTextTable *table = t.table;
    const TableLayout *layout = step.layout.get();
    if (layout) {
        QTextTableFormat format = table->format();
        format.setWidth(layout->width);
        QList<QTextLength> columns = layout->columns;
        if (!columns.isEmpty()) {
            // Brings the list to one entry per actual column: surplus ones are cut, and added ones
            // are default QTextLengths, which are variable.
            columns.resize(table->columns());
            format.setColumnWidthConstraints(columns);
        }
        table->setFormat(format);
    }
    // Drops the spare rows left by doubling: with eight rows and five used, three go from index 5.
    if (table->rows() > t.usedRows)
        table->removeRows(t.usedRows, table->rows() - t.usedRows);
    // Has to come before the loop below, as it may add backgrounds to the list.
    formatLastRow(t, step);
    // The cell's format is its first block's character format, which the
    // first paragraph written into the cell sets: backgrounds come last.
    for (const Background &b : t.backgrounds) {
        if (b.row >= table->rows() || b.column >= table->columns())
            continue;
        QTextTableCell cell = table->cellAt(b.row, b.column);
        QTextTableCellFormat format = cell.format().toTableCellFormat();
        format.setBackground(b.color);
        cell.setFormat(format);
    }
    // Merging comes last because cellAt() gives the merged cell for each position it covers, while
    // the steps above address single grid cells. A vertical merge that was never continued and
    // spans one column is left as it is.
    for (const Merge &m : t.merges) {
        const int rows = qMin(m.rows, table->rows() - m.row);
        const int columns = qMin(m.columns, table->columns() - m.column);
        if ((rows > 1 || columns > 1) && rows > 0 && columns > 0)
            table->mergeCells(m.row, m.column, rows, columns);
    }
    // Qt keeps a block behind a table; the next paragraph fills it.
    m_cursor.setPosition(table->lastPosition() + 1);
    m_fresh = true;
}

} // namespace docx
