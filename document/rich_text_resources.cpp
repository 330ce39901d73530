#include "document/rich_text_resources.h"

#include <QTextEdit>

bool appendRichTextFile(QTextEdit *, const QString &)
{
    // No RTF reader exists yet (it comes with the document readers), so no
    // RTF file can be read.
    return false;
}
