#include "document/plain_text_reader.h"

ReadResult readPlainText(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
    return ReadResult::failure(QStringLiteral("not yet readable"));
}

QString decodePlainText(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}
