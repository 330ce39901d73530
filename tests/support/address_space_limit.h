// This process may map only so much more memory while this lives, so that
// a read without bound fails with std::bad_alloc (and the suite with it)
// instead of taking the machine down. Not under AddressSanitizer, whose
// shadow memory needs far more address space than any limit allows.
#pragma once

#include <QFile>
#include <QtGlobal>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define VELLICUE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLICUE_ADDRESS_SANITIZER 1
#endif
#endif

class AddressSpaceLimit
{
public:
    // The process's size now (VmSize) and `headroom` bytes above it.
    explicit AddressSpaceLimit(qint64 headroom)
    {
#ifndef VELLICUE_ADDRESS_SANITIZER
        const qint64 size = mappedBytes();
        if (size <= 0 || getrlimit(RLIMIT_AS, &m_before) != 0)
            return;
        rlimit limit = m_before;
        limit.rlim_cur = rlim_t(size + headroom);
        if (m_before.rlim_max != RLIM_INFINITY && limit.rlim_cur > m_before.rlim_max)
            return;
        m_set = setrlimit(RLIMIT_AS, &limit) == 0;
#else
        Q_UNUSED(headroom);
#endif
    }
    ~AddressSpaceLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_AS, &m_before);
    }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

    bool isSet() const
    {
        return m_set;
    }

    // VmSize of /proc/self/status; 0 when it cannot be read.
    static qint64 mappedBytes()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmSize:"))
                return line.mid(7).trimmed().split(' ').constFirst().toLongLong() * 1024;
        }
        return 0;
    }

private:
    rlimit m_before{};
    bool m_set = false;
};
