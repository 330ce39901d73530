/*
 * Turns a character position into the view offset that puts its line a third of the way down, by
 * adding the block's top, the line's offset within it and the share of the line already read.
 */
#include "document/reading_place.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

std::optional<double> readingTop(const QTextDocument &document, qsizetype position, double viewHeight)
{
    if (position < 0 || position >= document.characterCount())
        return std::nullopt;
    const QTextBlock block = document.findBlock(int(position));
    if (!block.isValid())
        return std::nullopt;
    // The block's rectangle, with the frames and table cells it sits in.
    const QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
    const QTextLayout *layout = block.layout();
    const int inBlock = int(position - block.position());
    const QTextLine line = layout ? layout->lineForTextPosition(inBlock) : QTextLine();
    if (!line.isValid())
        return blockRect.top() - viewHeight / 3.0;
    double across = 0;
    // A character halfway along a 20-point line adds 10. Right-to-left lines are read from the
    // other edge, so the fraction is mirrored.
    if (line.naturalTextWidth() > 0) {
        across = std::clamp((line.cursorToX(inBlock) - line.x()) / line.naturalTextWidth(), 0.0, 1.0);
        if (block.textDirection() == Qt::RightToLeft)
            across = 1.0 - across;
    }
    return blockRect.top() + line.y() + across * line.height() - viewHeight / 3.0;
}
