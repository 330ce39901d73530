// Plain text in whatever encoding it came in.
#pragma once

#include "document/read_result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The text of the bytes: a byte-order mark decides first, then the pattern
// of zero bytes that marks UTF-16 without one, then the encoding that
// uchardet detects; bytes that no detected encoding decodes are read as
// Latin-1. Valid UTF-8 always reads as UTF-8.
QString decodePlainText(const QByteArray &bytes);

ReadResult readPlainText(const QByteArray &bytes);

// Whether the bytes open with a UTF-8, UTF-16 or UTF-32 byte-order mark.
bool hasByteOrderMark(QByteArrayView bytes);

// The bytes decoded by the named charset (any name Qt's ICU converters or
// iconv know), or nothing when the name is unknown or the bytes are not
// valid in that charset.
std::optional<QString> decodeWithCharset(QByteArrayView bytes, const QByteArray &charset);
