/*
 * Converts between raw path bytes and percent-encoded file URLs, keeping the URL text ASCII so
 * that no character decoding can alter a name.
 */
#include "platform/file_uri.h"

namespace {

// What QUrl leaves as it is in a path, beside letters, digits and "-._~".
const QByteArray kPathCharacters = QByteArrayLiteral("/!$&'()*+,;=:@[]");

} // namespace

QString fileUriOfPath(const QByteArray &path)
{
    return QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding(kPathCharacters));
}

std::optional<QByteArray> pathOfFileUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // FullyEncoded leaves %FF as text, which then decodes to the single byte 0xFF.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty())
        return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded);
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        path.prepend("//" + host.toLatin1());
    return path;
}
