#include "capture/movie_header_rewrite.h"

#include "capture/capture_log.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace movie_boxes {

namespace {

// The header rewrite holds the header in memory: four hours of index take a
// few tens of megabytes; a header larger than this goes through the remux.
constexpr qint64 kMaxHeaderBytes = 256 * 1024 * 1024;
// What the read and write loop moves at a time where the kernel cannot copy.
constexpr qint64 kCopyBufferBytes = 8 * 1024 * 1024;
// What one copy_file_range call is asked for.
constexpr qint64 kKernelCopyBytes = qint64(1) << 30;

// A file descriptor closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    { }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

Finding remuxBecause(const QString &why)
{
    return {Verdict::Remux, why};
}

// A header that contradicts itself is not rewritten in any way: the remux
// would go by what the demuxer makes of it, which may be fewer packets than
// the take holds, and the original would be lost for a poorer copy.
Finding damaged(const QString &why)
{
    return {Verdict::Refused, QStringLiteral("its header is damaged: ") + why};
}

// A box inside the header, by its place in the header's bytes.
struct Box {
    char type[4] = {};
    qint64 at = 0;   // where it starts
    qint64 body = 0; // where its contents start
    qint64 end = 0;
    bool is(const char *name) const { return memcmp(type, name, 4) == 0; }
};

// The contents of a media data box, and how far the rewrite moves them.
struct MediaSpan {
    qint64 from = 0; // its first byte in the original
    qint64 end = 0;
    qint64 shift = 0; // the bytes dropped before it
};

// Moves every chunk offset of a header held in memory by the bytes dropped
// before its chunk: the stco (32-bit) and co64 (64-bit) table of every track,
// found along moov/trak/mdia/minf/stbl, each box bounded by its parent.
class HeaderPatcher
{
public:
    HeaderPatcher(QByteArray &header, const TopBox &moov, QList<MediaSpan> media, qint64 fileSize)
        : m_data(header)
        , m_offset(moov.offset)
        , m_headerSize(moov.headerSize)
        , m_media(std::move(media))
        , m_fileSize(fileSize)
    { }

    Finding run();
    int tables() const { return m_tables; }

private:
    QString where(const Box &box) const;
    QString track() const { return QStringLiteral("track %1").arg(m_track); }
    Finding childrenOf(const Box &parent, QList<Box> &children) const;
    Finding only(const QList<Box> &children, const Box &parent, const char *type, const Box *&found) const;
    Finding walkTrack(const Box &trak);
    Finding checkDataReferences(const Box &dinf) const;
    Finding shiftChunks(const Box &table, bool wide);

    QByteArray &m_data;
    const qint64 m_offset;     // of the header in the file
    const qint64 m_headerSize; // of its own box header
    const QList<MediaSpan> m_media;
    const qint64 m_fileSize;
    int m_track = 0; // the one walked, from 1
    int m_tables = 0;
};

QString HeaderPatcher::where(const Box &box) const
{
    return QStringLiteral("box '%1' at byte %2").arg(boxName(box.type)).arg(m_offset + box.at);
}

// The boxes directly inside parent, each within it.
Finding HeaderPatcher::childrenOf(const Box &parent, QList<Box> &children) const
{
    const char *data = m_data.constData();
    qint64 at = parent.body;
    while (parent.end - at >= 8) {
        Box box;
        memcpy(box.type, data + at + 4, 4);
        box.at = at;
        qint64 size = qFromBigEndian<quint32>(data + at);
        qint64 headerSize = 8;
        if (size == 1) {
            headerSize = 16;
            if (parent.end - at < 16)
                return damaged(QStringLiteral("%1 is cut short").arg(where(box)));
            const quint64 large = qFromBigEndian<quint64>(data + at + 8);
            size = large > quint64(parent.end - at) ? parent.end - at + 1 : qint64(large);
        } else if (size == 0) { // up to the end of its parent
            size = parent.end - at;
        }
        if (size < headerSize)
            return damaged(QStringLiteral("%1 has an impossible size").arg(where(box)));
        if (size > parent.end - at)
            return damaged(QStringLiteral("%1 runs past the end of its '%2'").arg(where(box), boxName(parent.type)));
        box.body = at + headerSize;
        box.end = at + size;
        children.append(box);
        at = box.end;
    }
    // QuickTime may close a list of boxes with a 32-bit zero; anything else
    // is not a box.
    for (; at < parent.end; ++at) {
        if (data[at] != 0)
            return damaged(QStringLiteral("stray bytes at the end of %1").arg(where(parent)));
    }
    return {};
}

// The one box of a type among children; null when there is none.
Finding HeaderPatcher::only(const QList<Box> &children, const Box &parent, const char *type, const Box *&found) const
{
    found = nullptr;
    for (const Box &child : children) {
        if (!child.is(type))
            continue;
        if (found)
            return damaged(QStringLiteral("%1 of %2 holds two '%3' boxes")
                               .arg(where(parent), track(), QString::fromLatin1(type, 4)));
        found = &child;
    }
    return {};
}

Finding HeaderPatcher::run()
{
    Box moov;
    memcpy(moov.type, "moov", 4);
    moov.body = m_headerSize;
    moov.end = m_data.size();
    QList<Box> boxes;
    if (Finding finding = childrenOf(moov, boxes); !finding.ok())
        return finding;
    for (const Box &box : std::as_const(boxes)) {
        if (box.is("mvex"))
            return remuxBecause(QStringLiteral("it is a fragmented movie"));
        if (box.is("cmov"))
            return remuxBecause(QStringLiteral("its header is compressed"));
    }
    for (const Box &box : std::as_const(boxes)) {
        if (!box.is("trak"))
            continue;
        ++m_track;
        if (Finding finding = walkTrack(box); !finding.ok())
            return finding;
    }
    if (m_track == 0)
        return damaged(QStringLiteral("it holds no track"));
    return {};
}

Finding HeaderPatcher::walkTrack(const Box &trak)
{
    // trak > mdia > minf > (dinf > dref) and (stbl > stco or co64)
    const Box *parent = &trak;
    QList<Box> levels[4];
    const char *path[] = {"mdia", "minf", "stbl"};
    const Box *minf = nullptr;
    for (int depth = 0; depth < 3; ++depth) {
        if (Finding finding = childrenOf(*parent, levels[depth]); !finding.ok())
            return finding;
        const Box *next = nullptr;
        if (Finding finding = only(levels[depth], *parent, path[depth], next); !finding.ok())
            return finding;
        if (!next)
            return damaged(QStringLiteral("%1 has no '%2' box").arg(track(), QLatin1String(path[depth])));
        if (depth == 1)
            minf = parent = next;
        else
            parent = next;
    }
    const Box &stbl = *parent;

    // Its chunk offsets count in this file only when its media is in it.
    const Box *dinf = nullptr;
    if (Finding finding = only(levels[2], *minf, "dinf", dinf); !finding.ok())
        return finding;
    if (!dinf)
        return damaged(QStringLiteral("%1 has no 'dinf' box").arg(track()));
    if (Finding finding = checkDataReferences(*dinf); !finding.ok())
        return finding;

    if (Finding finding = childrenOf(stbl, levels[3]); !finding.ok())
        return finding;
    const Box *stco = nullptr;
    const Box *co64 = nullptr;
    if (Finding finding = only(levels[3], stbl, "stco", stco); !finding.ok())
        return finding;
    if (Finding finding = only(levels[3], stbl, "co64", co64); !finding.ok())
        return finding;
    // Offsets of samples' auxiliary information, from the start of the file.
    if (std::any_of(levels[3].cbegin(), levels[3].cend(), [](const Box &box) { return box.is("saio"); }))
        return remuxBecause(QStringLiteral("%1 holds offsets of auxiliary sample information").arg(track()));
    if (stco && co64)
        return damaged(QStringLiteral("%1 has two tables of chunk offsets").arg(track()));
    if (!stco && !co64)
        return damaged(QStringLiteral("%1 has no table of chunk offsets").arg(track()));
    return shiftChunks(stco ? *stco : *co64, co64 != nullptr);
}

Finding HeaderPatcher::checkDataReferences(const Box &dinf) const
{
    QList<Box> inDinf;
    if (Finding finding = childrenOf(dinf, inDinf); !finding.ok())
        return finding;
    const Box *dref = nullptr;
    if (Finding finding = only(inDinf, dinf, "dref", dref); !finding.ok())
        return finding;
    if (!dref)
        return damaged(QStringLiteral("%1 has no 'dref' box").arg(track()));
    if (dref->end - dref->body < 8)
        return damaged(QStringLiteral("%1 is cut short").arg(where(*dref)));
    const quint32 count = qFromBigEndian<quint32>(m_data.constData() + dref->body + 4);
    Box entries = *dref;
    entries.body += 8; // past its version, flags and count
    QList<Box> references;
    if (Finding finding = childrenOf(entries, references); !finding.ok())
        return finding;
    if (qint64(count) != references.size())
        return damaged(QStringLiteral("%1 counts %2 data references and holds %3")
                           .arg(where(*dref))
                           .arg(count)
                           .arg(references.size()));
    for (const Box &reference : std::as_const(references)) {
        if (reference.end - reference.body < 4)
            return damaged(QStringLiteral("%1 is cut short").arg(where(reference)));
        // Flag 1: the media is in this very file.
        if ((qFromBigEndian<quint32>(m_data.constData() + reference.body) & 1) == 0)
            return {Verdict::Refused,
                    QStringLiteral("%1 has media in another file, which neither its header rewrite nor a remux "
                                   "would carry along")
                        .arg(track())};
    }
    return {};
}

Finding HeaderPatcher::shiftChunks(const Box &table, bool wide)
{
    const qint64 length = table.end - table.body;
    const int width = wide ? 8 : 4;
    if (length < 8)
        return damaged(QStringLiteral("%1 of %2 is cut short").arg(where(table), track()));
    const qint64 count = qFromBigEndian<quint32>(m_data.constData() + table.body + 4);
    const qint64 room = (length - 8) / width;
    if (count > room)
        return damaged(QStringLiteral("%1 of %2 counts %3 chunks but has room for %4")
                           .arg(where(table), track())
                           .arg(count)
                           .arg(room));
    char *entry = m_data.data() + table.body + 8;
    for (qint64 chunk = 1; chunk <= count; ++chunk, entry += width) {
        const quint64 offset = wide ? qFromBigEndian<quint64>(entry) : qFromBigEndian<quint32>(entry);
        if (offset >= quint64(m_fileSize))
            return damaged(QStringLiteral("chunk %1 of %2 lies past the end of the file").arg(chunk).arg(track()));
        const auto after = std::upper_bound(m_media.cbegin(), m_media.cend(), qint64(offset),
                                            [](qint64 at, const MediaSpan &span) { return at < span.from; });
        if (after == m_media.cbegin() || qint64(offset) >= std::prev(after)->end)
            return remuxBecause(QStringLiteral("chunk %1 of %2 lies outside the media data").arg(chunk).arg(track()));
        // Offsets only shrink: a 32-bit table stays 32-bit.
        const quint64 moved = offset - quint64(std::prev(after)->shift);
        if (wide)
            qToBigEndian<quint64>(moved, entry);
        else
            qToBigEndian<quint32>(quint32(moved), entry);
    }
    ++m_tables;
    return {};
}

QString writeAll(int target, const char *bytes, qint64 length, qint64 at)
{
    while (length > 0) {
        const ssize_t wrote = ::pwrite(target, bytes, size_t(length), at);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? qt_error_string(errno) : QStringLiteral("nothing could be written");
        bytes += wrote;
        at += wrote;
        length -= wrote;
    }
    return {};
}

// Copies length bytes at from in source to at in target: in the kernel
// (copy_file_range) while the file system lets it, else through buffer.
QString copyBytes(int source, qint64 from, int target, qint64 at, qint64 length, bool &inKernel,
                  std::unique_ptr<char[]> &buffer)
{
    while (length > 0) {
        if (inKernel) {
            loff_t in = from;
            loff_t out = at;
            const ssize_t copied =
                ::copy_file_range(source, &in, target, &out, size_t(std::min(length, kKernelCopyBytes)), 0);
            if (copied > 0) {
                from += copied;
                at += copied;
                length -= copied;
                continue;
            }
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return qt_error_string(errno);
            // Not here (or nothing copied, as some file systems say so): the
            // loop below reads what is left, and finds where the file ends.
            qCDebug(lcCapture, "compaction: copying through a buffer (%s)",
                    copied < 0 ? qPrintable(qt_error_string(errno)) : "the kernel copied nothing");
            inKernel = false;
            continue;
        }
        if (!buffer)
            buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferBytes);
        const ssize_t got = ::pread(source, buffer.get(), size_t(std::min(length, kCopyBufferBytes)), from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return qt_error_string(errno);
        if (got == 0)
            return QStringLiteral("the movie ended before its last box");
        if (const QString error = writeAll(target, buffer.get(), got, at); !error.isEmpty())
            return error;
        from += got;
        at += got;
        length -= got;
    }
    return {};
}

} // namespace

// How the header rewrite compacts a movie: every top-level box but the
// padding, in the same order, the header's chunk offsets moved back by the
// padding dropped before their media.
HeaderRewrite planHeaderRewrite(QFile &file, const TopLevel &top)
{
    HeaderRewrite plan;
    const TopBox *moov = nullptr;
    const TopBox *media = nullptr;
    for (const TopBox &box : top.boxes) {
        if (box.is("moof") || box.is("mfra") || box.is("sidx") || box.is("ssix") || box.is("styp")) {
            plan.finding = remuxBecause(QStringLiteral("it is a fragmented movie"));
            return plan;
        }
        // Its items may be located by offsets in the file.
        if (box.is("meta")) {
            plan.finding = remuxBecause(QStringLiteral("it holds file-level metadata"));
            return plan;
        }
        if (box.is("moov")) {
            if (moov) {
                plan.finding = remuxBecause(QStringLiteral("it has more than one header"));
                return plan;
            }
            moov = &box;
        } else if (box.is("mdat") && !media) {
            media = &box;
        }
    }
    if (!moov || !media) {
        plan.finding = damaged(QStringLiteral("no header or no media data"));
        return plan;
    }
    if (moov->offset > media->offset) {
        plan.finding = remuxBecause(QStringLiteral("its header comes after the media"));
        return plan;
    }
    if (moov->size > kMaxHeaderBytes) {
        plan.finding = remuxBecause(QStringLiteral("its header is too large to rewrite in memory"));
        return plan;
    }

    QList<MediaSpan> spans;
    qint64 dropped = 0;
    qsizetype headerPiece = -1;
    for (const TopBox &box : top.boxes) {
        if (box.isPadding()) {
            dropped += box.size;
            continue;
        }
        if (box.is("mdat"))
            spans.append({box.offset + box.headerSize, box.end(), dropped});
        if (&box == moov) {
            headerPiece = plan.pieces.size();
            plan.pieces.append({-1, box.size, {}});
        } else if (!plan.pieces.isEmpty() && plan.pieces.last().from >= 0
                   && plan.pieces.last().from + plan.pieces.last().length == box.offset) {
            plan.pieces.last().length += box.size; // one copy for boxes that stay together
        } else {
            plan.pieces.append({box.offset, box.size, {}});
        }
    }

    QByteArray header(moov->size, Qt::Uninitialized);
    if (!file.seek(moov->offset) || file.read(header.data(), moov->size) != moov->size) {
        plan.finding = {Verdict::Refused, QStringLiteral("cannot read its header: %1").arg(file.errorString())};
        return plan;
    }
    HeaderPatcher patcher(header, *moov, spans, top.fileSize);
    plan.finding = patcher.run();
    plan.tables = patcher.tables();
    plan.pieces[headerPiece].bytes = std::move(header);
    plan.size = top.fileSize - dropped;
    return plan;
}

// Writes the planned rewrite of source into target.
QString writeRewrite(const QString &source, const QString &target, const HeaderRewrite &plan, bool kernelCopy)
{
    const Descriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen())
        return qt_error_string(errno);
    const Descriptor out(::open(QFile::encodeName(target).constData(), O_WRONLY | O_CLOEXEC));
    if (!out.isOpen())
        return qt_error_string(errno);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    bool inKernel = kernelCopy;
    std::unique_ptr<char[]> buffer;
    qint64 at = 0;
    for (const Piece &piece : plan.pieces) {
        const QString error = piece.from < 0
                                  ? writeAll(out.get(), piece.bytes.constData(), piece.bytes.size(), at)
                                  : copyBytes(in.get(), piece.from, out.get(), at, piece.length, inKernel, buffer);
        if (!error.isEmpty())
            return error;
        at += piece.length;
    }
    return {};
}

// Why the rewritten file is not a compact movie whose every chunk lies in
// its media data, of the size planned; empty when it is.
QString checkRewritten(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const TopLevel top = readTopLevel(file);
    if (!top.error.isEmpty())
        return top.error;
    if (top.fileSize != size)
        return QStringLiteral("it holds %1 bytes instead of %2").arg(top.fileSize).arg(size);
    const HeaderRewrite again = planHeaderRewrite(file, top);
    if (!again.finding.ok())
        return again.finding.why;
    if (again.size != size)
        return QStringLiteral("it still holds padding");
    return {};
}

} // namespace movie_boxes
