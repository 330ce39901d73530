/*
 * Answers two questions about a movie file from its box structure: how far into the file its
 * samples reach, and how long its picture and sound last. Both public functions go through
 * forEachTrack, which reads the whole file, finds the tracks and hands each one's boxes to a
 * callback. A Box holds offsets, not contents, so it means something only together with the byte
 * array it was found in.
 */
#include "support/movie_index.h"

#include <QFile>
#include <QtEndian>

#include <functional>

namespace {

struct Box {
    QByteArray type;
    qint64 body = 0; // offset of the contents
    qint64 end = 0;
};

// A field that runs past the end of the data reads as 0, so table entries missing from a file cut
// short count as zeros.
quint32 u32(const QByteArray &data, qint64 at)
{
    return at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at) : 0;
}

quint64 u64(const QByteArray &data, qint64 at)
{
    return at + 8 <= data.size() ? qFromBigEndian<quint64>(data.constData() + at) : 0;
}

// The boxes directly inside [from, to); stops at the first that does not fit.
void forEachBox(const QByteArray &data, qint64 from, qint64 to, const std::function<void(const Box &)> &visit)
{
    qint64 at = from;
    while (at + 8 <= to) {
        qint64 size = u32(data, at);
        qint64 header = 8;
        // Size 1 means a 64-bit size follows the type, so the contents begin 16 bytes in; size 0
        // means the box fills the rest of the range.
        if (size == 1) {
            size = qint64(u64(data, at + 8));
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        // A size below its own header, or a 64-bit one that turned negative, would stall the walk
        // or send it backwards.
        if (size < header || at + size > to)
            return;
        visit({data.mid(at + 4, 4), at + header, at + size});
        at += size;
    }
}

// The first box of the type wins; later ones are passed over.
std::optional<Box> child(const QByteArray &data, const Box &parent, const char *type)
{
    std::optional<Box> found;
    forEachBox(data, parent.body, parent.end, [&](const Box &box) {
        if (!found && box.type == type)
            found = box;
    });
    return found;
}

// The end of the furthest sample of one track's sample table.
qint64 furthestInTable(const QByteArray &data, const Box &stbl)
{
    const auto stsz = child(data, stbl, "stsz");
    const auto stsc = child(data, stbl, "stsc");
    auto offsets = child(data, stbl, "stco");
    const bool wide = !offsets;
    if (!offsets)
        offsets = child(data, stbl, "co64");
    if (!stsz || !stsc || !offsets)
        return 0;
    const quint32 fixedSize = u32(data, stsz->body + 4);
    const qint64 samples = u32(data, stsz->body + 8);
    // A nonzero common size applies to every sample, and there is then no list of sizes to read.
    const auto sampleSize = [&](qint64 index) {
        return fixedSize ? fixedSize : u32(data, stsz->body + 12 + 4 * index);
    };
    const qint64 chunks = u32(data, offsets->body + 4);
    const qint64 runs = u32(data, stsc->body + 4);

    qint64 furthest = 0;
    qint64 sample = 0;
    // A run holds until the next run's first chunk. With 4 chunks and the runs (first 1, 3 samples
    // each) and (first 3, 2 each), chunks 1 and 2 hold 3 samples and chunks 3 and 4 hold 2, 10 in
    // all.
    for (qint64 run = 0; run < runs && sample < samples; ++run) {
        const qint64 entry = stsc->body + 8 + 12 * run;
        const qint64 firstChunk = u32(data, entry);
        const qint64 perChunk = u32(data, entry + 4);
        const qint64 nextFirst = run + 1 < runs ? u32(data, entry + 12) : chunks + 1;
        for (qint64 chunk = firstChunk; chunk < nextFirst && chunk <= chunks && sample < samples; ++chunk) {
            qint64 at = wide ? qint64(u64(data, offsets->body + 8 + 8 * (chunk - 1)))
                             : qint64(u32(data, offsets->body + 8 + 4 * (chunk - 1)));
            // Samples lie back to back in a chunk: from offset 1000, sizes 200 and 300 end at 1200
            // and 1500. The maximum is kept because chunks need not be in file order.
            for (qint64 i = 0; i < perChunk && sample < samples; ++i, ++sample) {
                at += sampleSize(sample);
                furthest = qMax(furthest, at);
            }
        }
    }
    return furthest;
}

// Each track of the file's moov, with its media box (mdia) and sample
// table (stbl) where it has them; false when the file cannot be read. The
// moov of a recording sits in its reserved room near the start; the whole
// file is small in the tests that ask.
bool forEachTrack(const QString &path,
                  const std::function<void(const QByteArray &data, const Box &mdia, const Box &stbl)> &visit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    forEachBox(data, 0, data.size(), [&](const Box &moov) {
        if (moov.type != "moov")
            return;
        forEachBox(data, moov.body, moov.end, [&](const Box &trak) {
            if (trak.type != "trak")
                return;
            const auto mdia = child(data, trak, "mdia");
            const auto minf = mdia ? child(data, *mdia, "minf") : std::nullopt;
            const auto stbl = minf ? child(data, *minf, "stbl") : std::nullopt;
            if (stbl)
                visit(data, *mdia, *stbl);
        });
    });
    return true;
}

} // namespace

std::optional<qint64> furthestSampleEnd(const QString &path)
{
    std::optional<qint64> furthest;
    if (!forEachTrack(path, [&](const QByteArray &data, const Box &, const Box &stbl) {
            // Stays empty unless some track has a sample table; a track whose table lacks a needed
            // box counts as 0.
            furthest = qMax(furthest.value_or(0), furthestInTable(data, stbl));
        }))
        return std::nullopt;
    return furthest;
}

SampleSeconds sampleSeconds(const QString &path)
{
    SampleSeconds seconds;
    forEachTrack(path, [&](const QByteArray &data, const Box &mdia, const Box &stbl) {
        const auto hdlr = child(data, mdia, "hdlr");
        const auto mdhd = child(data, mdia, "mdhd");
        const auto stts = child(data, stbl, "stts");
        if (!hdlr || !mdhd || !stts)
            return;
        const QByteArray handler = data.mid(hdlr->body + 8, 4);
        // Version 1 stores its two dates in 64 bits, which moves the time scale from byte 12 to
        // byte 20.
        const bool wide = data.at(mdhd->body) == 1;
        const quint32 scale = u32(data, mdhd->body + (wide ? 20 : 12));
        quint64 ticks = 0;
        // Each entry is a sample count and a duration: 100 samples of 512 ticks add 51200, which
        // at a scale of 12800 is 4 seconds.
        for (qint64 i = 0, entries = u32(data, stts->body + 4); i < entries; ++i)
            ticks += quint64(u32(data, stts->body + 8 + 8 * i)) * u32(data, stts->body + 12 + 8 * i);
        if (scale == 0)
            return;
        if (handler == "vide")
            seconds.picture = double(ticks) / scale;
        else if (handler == "soun")
            seconds.sound = double(ticks) / scale;
    });
    return seconds;
}
