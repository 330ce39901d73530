#include "document/rtf_reader.h"

ReadResult readRtf(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
    return ReadResult::failure(QStringLiteral("not yet readable"));
}
