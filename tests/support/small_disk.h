// A small file system of the test's own (a tmpfs), mounted while this
// lives: a disk that fills up. Only root may mount one.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

class SmallDisk
{
public:
    // size as mount takes it: "256k", "40m".
    explicit SmallDisk(const QString &size)
    {
        m_mounted = geteuid() == 0 && m_point.isValid()
                    && QProcess::execute(QStringLiteral("mount"),
                                         {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", m_point.path()})
                           == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_point.path()});
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // Why it cannot be had here; empty when it is mounted.
    QString trouble() const
    {
        if (m_mounted)
            return {};
        return geteuid() != 0 ? QStringLiteral("mounting a small file system needs root")
                              : QStringLiteral("cannot mount a tmpfs here");
    }
    QString filePath(const QString &name) const { return m_point.filePath(name); }
    QString path() const { return m_point.path(); }

    // Room appears: the file system grows to size.
    bool grow(const QString &size) const
    {
        return QProcess::execute(QStringLiteral("mount"), {"-o", "remount,size=" + size, m_point.path()}) == 0;
    }
    // Fills what room is left with a file of that name; false when it could not begin it.
    bool fill(const QString &name) const
    {
        QFile filler(filePath(name));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) { }
        return true;
    }

private:
    QTemporaryDir m_point;
    bool m_mounted = false;
};
