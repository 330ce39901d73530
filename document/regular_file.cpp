/*
 * Opens a path only as a regular file and reads it into memory under a byte limit.
 * openRegularFile() returns an empty string and leaves a QFile that owns the descriptor, or
 * returns the reason in words. readAtMost() takes such an open file, tests the size it claims,
 * then reads to the end or until one byte past the limit proves it too large.
 */
#include "document/regular_file.h"

#include <QObject>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;
// Reading grows the buffer by this much at a time beyond what the file claims.
constexpr qint64 kReadChunk = 4 * kMegabyte;

QString notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return QObject::tr("it is a folder");
    if (S_ISFIFO(mode))
        return QObject::tr("it is a named pipe, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QObject::tr("it is a device, not a file");
    if (S_ISSOCK(mode))
        return QObject::tr("it is a socket, not a file");
    return QObject::tr("it is not a regular file");
}

QString systemError(int error)
{
    return qt_error_string(error);
}

} // namespace

QString openRegularFile(const QByteArray &path, QFile &file)
{
    // Checked before opening: opening some devices has effects of its own.
    struct stat before { };
    if (::stat(path.constData(), &before) != 0)
        return systemError(errno);
    if (!S_ISREG(before.st_mode))
        return notRegular(before.st_mode);

    // O_NOCTTY keeps a terminal from becoming the process's controlling one, and O_CLOEXEC keeps
    // the descriptor out of programs started later.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return systemError(errno);
    // What was opened is what is read: the name may lead elsewhere by now.
    struct stat opened { };
    if (::fstat(descriptor, &opened) != 0) {
        // Taken before close(), which may set errno itself.
        const QString why = systemError(errno);
        ::close(descriptor);
        return why;
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(descriptor);
        return notRegular(opened.st_mode);
    }
    // Non-blocking means nothing to a regular file; cleared all the same.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // From here on the QFile closes the descriptor; when open() fails it has not taken it over, so
    // it is closed by hand.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return file.errorString();
    }
    return {};
}

std::optional<QByteArray> readAtMost(QFile &file, qint64 limit, QString *error)
{
    const QString tooLarge = QObject::tr("it is larger than %1, the most that is read").arg(megabytes(limit));
    if (file.size() > limit) {
        *error = tooLarge;
        return std::nullopt;
    }
    QByteArray bytes;
    qint64 filled = 0;
    for (;;) {
        // Grows only when full: a file that claims 0 bytes gets 4 MB, then 8 MB in total, and so
        // on. The cap of limit + 1 leaves room for the byte that gives an oversized file away.
        if (filled == bytes.size())
            bytes.resize(std::min(limit + 1, std::max(file.size(), filled) + kReadChunk));
        const qint64 read = file.read(bytes.data() + filled, bytes.size() - filled);
        if (read < 0) {
            *error = QObject::tr("it could not be read: %1").arg(file.errorString());
            return std::nullopt;
        }
        if (read == 0)
            break;
        filled += read;
        if (filled > limit) {
            *error = tooLarge;
            return std::nullopt;
        }
    }
    bytes.truncate(filled);
    return bytes;
}

QString megabytes(qint64 bytes)
{
    return QObject::tr("%1 MB").arg(bytes / kMegabyte);
}
