/*
 * Packs an absolute folder path into a checksummed byte record and unpacks it again, testing tag,
 * version, length, checksum and text in that order before a path is returned. Separately, it
 * counts the starts and stops of folder access in two process-wide counters.
 */
#include "capture/folder_bookmark.h"

#include <QDir>
#include <QStringDecoder>
#include <QtEndian>
#include <atomic>

namespace {

constexpr char kTag[4] = {'V', 'P', 'F', 'B'};
constexpr quint8 kVersion = 1;
// tag, version, 32-bit length, then the path, then a 16-bit checksum
constexpr qsizetype kHeaderSize = 4 + 1 + 4;
// The path "/home/ab" has 8 bytes, so its record takes 9 + 8 + 2 = 19.
constexpr qsizetype kTrailerSize = 2;

// Atomic, so that calls from several threads lose no count.
std::atomic<qint64> g_starts{0};
std::atomic<qint64> g_stops{0};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QByteArray FolderBookmark::create(const QString &folderPath, QString *error)
{
    if (folderPath.isEmpty() || !QDir::isAbsolutePath(folderPath)) {
        setError(error, QStringLiteral("not an absolute folder path: %1").arg(folderPath));
        return {};
    }
    const QByteArray path = folderPath.toUtf8();
    QByteArray data;
    data.reserve(kHeaderSize + path.size() + kTrailerSize);
    data.append(kTag, sizeof kTag);
    data.append(char(kVersion));
    char length[4];
    // A fixed byte order keeps the record the same on every machine.
    qToBigEndian(quint32(path.size()), length);
    data.append(length, sizeof length);
    data.append(path);
    char checksum[2];
    // Covers everything appended so far, tag and header included, so it has to be computed before
    // its own two bytes are added.
    qToBigEndian(quint16(qChecksum(data)), checksum);
    data.append(checksum, sizeof checksum);
    return data;
}

std::optional<QString> FolderBookmark::resolve(const QByteArray &data, QString *error)
{
    // At least 11 bytes must be there before the fixed offsets below are read.
    if (data.size() < kHeaderSize + kTrailerSize || !data.startsWith(QByteArrayView(kTag, sizeof kTag))) {
        setError(error, QStringLiteral("not a folder bookmark"));
        return std::nullopt;
    }
    if (quint8(data.at(4)) != kVersion) {
        setError(error, QStringLiteral("folder bookmark of unknown version %1").arg(quint8(data.at(4))));
        return std::nullopt;
    }
    const quint32 length = qFromBigEndian<quint32>(data.constData() + 5);
    // The length must fit exactly: a 19-byte record has to say 8, so both cut-off and trailing
    // data are refused.
    if (qsizetype(length) != data.size() - kHeaderSize - kTrailerSize) {
        setError(error, QStringLiteral("folder bookmark of the wrong length"));
        return std::nullopt;
    }
    const qsizetype body = data.size() - kTrailerSize;
    const quint16 stored = qFromBigEndian<quint16>(data.constData() + body);
    if (stored != qChecksum(QByteArrayView(data.constData(), body))) {
        setError(error, QStringLiteral("folder bookmark is damaged"));
        return std::nullopt;
    }
    // Stateless makes a UTF-8 sequence cut off at the end an error instead of holding it back for
    // a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder(QByteArrayView(data.constData() + kHeaderSize, length));
    // A null character is refused because C file functions would end the path there and reach a
    // different folder.
    if (decoder.hasError() || path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0))) {
        setError(error, QStringLiteral("folder bookmark holds no absolute path"));
        return std::nullopt;
    }
    return path;
}

// An empty URL is counted neither here nor in stop(), so a pair of calls on one stays balanced.
bool FolderAccess::start(const QUrl &folder)
{
    if (folder.isEmpty())
        return false;
    ++g_starts;
    return true;
}

void FolderAccess::stop(const QUrl &folder)
{
    if (!folder.isEmpty())
        ++g_stops;
}

qint64 FolderAccess::starts()
{
    return g_starts.load();
}

qint64 FolderAccess::stops()
{
    return g_stops.load();
}
