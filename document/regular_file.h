// Opening a file to read only when it is a regular file, links followed: a
// named pipe would block the reader until a writer comes, and a device such
// as /dev/zero never ends. The size the file claims is checked first, and
// what is read is bounded again, since a file can grow while it is read
// and some (those under /proc) claim nothing at all.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

// Opens `path` (the file system's bytes) for reading into `file`; empty, or
// why it cannot be read, the path left out ("it is a folder", "Permission
// denied"). Nothing on the way can block: what is not a regular file is
// refused before it is opened, and the opening itself does not wait, so a
// named pipe put in the file's place in between is refused as well.
QString openRegularFile(const QByteArray &path, QFile &file);

// The whole of an open file when it holds at most `limit` bytes (at most
// limit + 1 are read); otherwise nothing and `error` says why.
std::optional<QByteArray> readAtMost(QFile &file, qint64 limit, QString *error);

// "256 MB": a limit as the log gives it.
QString megabytes(qint64 bytes);
