// The project's own RTF reader.
#pragma once

#include "document/read_result.h"

#include <QByteArray>

// Groups nested deeper than this make the input an error.
inline constexpr int kRtfMaxDepth = 256;
// Inputs larger than this are refused.
inline constexpr qsizetype kRtfMaxBytes = 256 * 1024 * 1024;

ReadResult readRtf(const QByteArray &bytes);
