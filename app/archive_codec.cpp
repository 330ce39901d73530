/*
 * Turns a colour or a font into a byte array and back. Each archive begins with a tag for its kind
 * and a format version, which the decoder checks before it reads the values. A wrong tag, another
 * version, truncated data, leftover bytes or an unusable value gives nullopt, so a caller gets a
 * complete value or none. The stream holds no field names, so encoder and decoder must keep the
 * same order and types.
 */
#include "app/archive_codec.h"

#include <QDataStream>
#include <QIODevice>
#include <cmath>

namespace {

constexpr quint32 kColorTag = 0x56434f4c; // "VCOL"
constexpr quint32 kFontTag = 0x56464e54;  // "VFNT"
constexpr quint8 kFormatVersion = 1;
// Fixed, so that archives keep one layout whichever Qt release writes or reads them.
constexpr auto kStreamVersion = QDataStream::Qt_6_0;

void writeHeader(QDataStream &out, quint32 tag)
{
    out.setVersion(kStreamVersion);
    out << tag << kFormatVersion;
}

bool readHeader(QDataStream &in, quint32 tag)
{
    in.setVersion(kStreamVersion);
    quint32 readTag = 0;
    quint8 version = 0;
    in >> readTag >> version;
    return in.status() == QDataStream::Ok && readTag == tag && version == kFormatVersion;
}

// Truncated data spoils the status and surplus data leaves atEnd() false, so both are tested.
bool finishedCleanly(const QDataStream &in)
{
    return in.status() == QDataStream::Ok && in.atEnd();
}

} // namespace

QByteArray encodeColor(const QColor &color)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    writeHeader(out, kColorTag);
    // QColor's own stream form keeps the colour model, every component and
    // alpha at full precision.
    out << color;
    return data;
}

std::optional<QColor> decodeColor(const QByteArray &data)
{
    QDataStream in(data);
    if (!readHeader(in, kColorTag))
        return std::nullopt;
    QColor color;
    in >> color;
    if (!finishedCleanly(in) || !color.isValid())
        return std::nullopt;
    return color;
}

QByteArray encodeFont(const QFont &font)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    writeHeader(out, kFontTag);
    // The font must be sized in points: one sized in pixels reports -1 here, which decodeFont
    // refuses.
    out << font.family() << font.styleName() << qint32(font.weight()) << font.italic() << font.pointSizeF();
    return data;
}

std::optional<QFont> decodeFont(const QByteArray &data)
{
    QDataStream in(data);
    if (!readHeader(in, kFontTag))
        return std::nullopt;
    QString family;
    QString styleName;
    qint32 weight = 0;
    bool italic = false;
    double pointSize = 0;
    in >> family >> styleName >> weight >> italic >> pointSize;
    if (!finishedCleanly(in) || family.isEmpty() || !std::isfinite(pointSize) || pointSize <= 0 || weight < 1
        || weight > 1000)
        return std::nullopt;
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    if (!styleName.isEmpty())
        font.setStyleName(styleName);
    font.setPointSizeF(pointSize);
    return font;
}
