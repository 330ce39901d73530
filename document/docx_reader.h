// Office Open XML word-processing documents (.docx).
#pragma once

#include "document/read_result.h"

#include <QByteArray>

// Limits that keep a hostile archive from exhausting memory or time.
inline constexpr qint64 kDocxMaxUncompressedBytes = 512LL * 1024 * 1024;
inline constexpr int kDocxMaxEntries = 10000;

ReadResult readOfficeOpenXml(const QByteArray &bytes);
