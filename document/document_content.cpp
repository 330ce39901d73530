#include "document/document_content.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrl>

namespace {

// A fragment carries the names of its pictures, not their data: the data
// is a resource of the document it came from.
void copyPictures(const QTextDocument &source, QTextDocument *target)
{
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QUrl name(format.toImageFormat().name());
            const QVariant data = source.resource(QTextDocument::ImageResource, name);
            if (data.isValid())
                target->addResource(QTextDocument::ImageResource, name, data);
        }
    }
}

void insertAt(QTextCursor &cursor, const QTextDocument &source)
{
    copyPictures(source, cursor.document());
    cursor.insertFragment(QTextDocumentFragment(&source));
}

} // namespace

void appendDocument(QTextEdit *view, const QTextDocument &source)
{
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    insertAt(cursor, source);
    cursor.endEditBlock();
}

void replaceDocument(QTextEdit *view, const QTextDocument &source)
{
    QTextCursor cursor(view->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // What was there keeps no formatting in the empty document.
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setCharFormat(QTextCharFormat());
    insertAt(cursor, source);
    cursor.endEditBlock();
}
