// File URIs to and from paths as the file system spells them: bytes, which
// need not be UTF-8. A name that is not UTF-8 cannot cross the session bus
// or a QString without loss; its URI, percent-encoded, can.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The file: URI of an absolute path, encoded as QUrl::fromLocalFile encodes
// a UTF-8 one; every other byte is percent-encoded as it stands.
QString fileUriOfPath(const QByteArray &path);

// The path a file: URL names, its bytes as they were percent-encoded; a host
// other than this one comes first ("//host/path", as QUrl::toLocalFile has
// it). Nothing for a URL of another scheme or without a path.
std::optional<QByteArray> pathOfFileUrl(const QUrl &url);
