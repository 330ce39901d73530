#include "document/docx_reader.h"

ReadResult readOfficeOpenXml(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
    return ReadResult::failure(QStringLiteral("not yet readable"));
}
