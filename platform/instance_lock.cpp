#include "platform/instance_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

InstanceLock::InstanceLock(QString path)
    : m_path(std::move(path))
{ }

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::State InstanceLock::take()
{
    if (isHeld())
        return State::Held;
    m_error.clear();
    // Not inherited by programs this one starts: they would hold the lock on after it ended.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return State::Unavailable;
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return State::Taken;
        m_error = QStringLiteral("cannot lock %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(error)));
        return State::Unavailable;
    }
    m_fd = fd;
    return State::Held;
}

void InstanceLock::release()
{
    // The file is not removed: a launch that opened it a moment before would
    // lock a file that the next launch no longer finds.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
