/*
 * Builds the translated messages for failed reads; only the one for damage takes a value, the
 * part's name.
 */
#include "document/docx/read_errors.h"

#include <QObject>

namespace docx {

QString notWordProcessing()
{
    return QObject::tr("not a word-processing document");
}

QString damagedPart(const QString &part)
{
    return QObject::tr("the document is damaged: %1 cannot be unpacked").arg(part);
}

QString outOfMemory()
{
    return QObject::tr("there is not enough memory to read the document");
}

} // namespace docx
