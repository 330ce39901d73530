/*
 * Walks a document's blocks, and the fragments inside them, to report text, formats and pictures.
 * The joined text and the picture count are derived from the two lists, so they keep to the same
 * walk.
 */
#include "support/document_facts.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>

QStringList blockTexts(const QTextDocument &document)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

QString blockText(const QTextDocument &document)
{
    return blockTexts(document).join(QLatin1Char('\n'));
}

QTextCharFormat formatOf(const QTextDocument &document, const QString &text)
{
    QTextCursor cursor = document.find(text, 0, QTextDocument::FindCaseSensitively);
    if (cursor.isNull())
        return {};
    // Within a block charFormat() describes the character before the cursor, so it stands one past
    // the match's start; setPosition() also drops the selection.
    cursor.setPosition(cursor.selectionStart() + 1);
    return cursor.charFormat();
}

QList<QTextImageFormat> pictures(const QTextDocument &document)
{
    QList<QTextImageFormat> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                found << it.fragment().charFormat().toImageFormat();
        }
    }
    return found;
}

int pictureCount(const QTextDocument &document)
{
    return int(pictures(document).size());
}
