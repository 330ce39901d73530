// The saving folder's bookmark and the access held on it.
//
// A bookmark is our own small record of a folder's absolute path: a tag, a
// version, the path's length and UTF-8 bytes, and a checksum, so damaged
// data is refused instead of naming some other folder. There is no sandbox
// on Linux: access is only counted, so that starts and stops can be checked
// to balance.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace FolderBookmark {

// Bookmark data for an absolute folder path; empty with an error otherwise.
QByteArray create(const QString &folderPath, QString *error = nullptr);
// The folder path the data names; nothing with an error when the data is
// not a bookmark of this version or is damaged.
std::optional<QString> resolve(const QByteArray &data, QString *error = nullptr);

} // namespace FolderBookmark

namespace FolderAccess {

// Starting and stopping access on a folder URL; an empty URL is ignored.
bool start(const QUrl &folder);
void stop(const QUrl &folder);
// Calls made so far in this process.
qint64 starts();
qint64 stops();

} // namespace FolderAccess
