// Plain text in whatever encoding it came in.
#pragma once

#include "document/read_result.h"

#include <QByteArray>
#include <QString>

// The text of the bytes: a byte-order mark decides first, then the encoding
// that uchardet detects; bytes that no detected encoding decodes are read as
// Latin-1. Valid UTF-8 always reads as UTF-8.
QString decodePlainText(const QByteArray &bytes);

ReadResult readPlainText(const QByteArray &bytes);
