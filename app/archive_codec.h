// Byte encodings of the teleprompter colour and font kept in the settings.
//
// Each value starts with a four-byte tag and a format version, so that data
// of another kind or of a newer format reads as nothing instead of garbage.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <optional>

QByteArray encodeColor(const QColor &color);
std::optional<QColor> decodeColor(const QByteArray &data);

// Keeps family, style name, weight, italic and point size.
QByteArray encodeFont(const QFont &font);
std::optional<QFont> decodeFont(const QByteArray &data);
