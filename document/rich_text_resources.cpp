/*
 * Parses the whole file into a separate document first, so a failed open or parse returns before
 * the view is touched.
 */
#include "document/rich_text_resources.h"

#include "document/document_content.h"
#include "document/rtf_reader.h"

#include <QFile>
#include <QTextEdit>

bool appendRichTextFile(QTextEdit *view, const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const ReadResult result = readRtf(file.readAll());
    if (!result)
        return false;
    appendDocument(view, *result.document);
    return true;
}
