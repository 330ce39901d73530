#include "document/html_reader.h"

ReadResult readHtml(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
    return ReadResult::failure(QStringLiteral("not yet readable"));
}
