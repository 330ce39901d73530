/*
 * Reads from a QuickTime movie's header how long the media of its tracks lasts and which are
 * picture or sound, and puts the result into words. readMovieTracks loads the contents of the
 * first moov box into memory and walks trak, mdia, mdhd and hdlr in it; keptStreamsText then turns
 * the list into a phrase. Positions in a Box count from the start of those loaded bytes, so they
 * hold only together with that array. No errors are reported: an unreadable file gives an empty
 * list.
 */
#include "capture/movie_tracks.h"

#include "capture/movie_boxes.h"

#include <QFile>
#include <QtEndian>

#include <optional>

using namespace movie_boxes;

namespace {

// Far beyond the header of four hours of take: a bigger one is not read.
constexpr qint64 kMaxHeaderBytes = 256 * 1024 * 1024;

struct Box {
    QByteArray type;
    qint64 body = 0; // where its contents start, in the header's bytes
    qint64 end = 0;
};

// The boxes directly inside [from, to); those past a box that does not fit are not read.
QList<Box> childrenOf(const QByteArray &data, qint64 from, qint64 to)
{
    QList<Box> boxes;
    qint64 at = from;
    while (to - at >= 8) {
        qint64 size = qFromBigEndian<quint32>(data.constData() + at);
        qint64 header = 8;
        if (size == 1) {
            if (to - at < 16)
                break;
            const quint64 large = qFromBigEndian<quint64>(data.constData() + at + 8);
            // A 64-bit size beyond what is left becomes one byte more than what is left: the check
            // below then refuses it, and a huge value cannot turn negative as a qint64.
            size = large > quint64(to - at) ? to - at + 1 : qint64(large);
            header = 16;
        } else if (size == 0) {
            // Size 0 means the box runs to the end of its parent, so it is the last one.
            size = to - at;
        }
        // An accepted box is at least as long as its own header, so the loop moves on and body
        // never lies past end.
        if (size < header || size > to - at)
            break;
        boxes.append({data.mid(at + 4, 4), at + header, at + size});
        at += size;
    }
    return boxes;
}

// The first box of the type wins; later duplicates are ignored.
std::optional<Box> childOf(const QByteArray &data, const Box &parent, const char *type)
{
    for (const Box &box : childrenOf(data, parent.body, parent.end)) {
        if (box.type == type)
            return box;
    }
    return std::nullopt;
}

// mdhd: version and flags, then (32- or 64-bit) creation and modification
// times, the time scale and the duration.
std::optional<double> mediaSeconds(const QByteArray &data, const Box &mdhd)
{
    const char *body = data.constData() + mdhd.body;
    const qint64 length = mdhd.end - mdhd.body;
    if (length < 4)
        return std::nullopt;
    const bool wide = body[0] == 1;
    if (length < (wide ? 32 : 20))
        return std::nullopt;
    // Version 1 has two 8-byte times after the first 4 bytes, which puts the scale at 20 and the
    // duration at 24; with 4-byte times they are at 12 and 16.
    const quint32 scale = qFromBigEndian<quint32>(body + (wide ? 20 : 12));
    const quint64 duration = wide ? qFromBigEndian<quint64>(body + 24) : quint64(qFromBigEndian<quint32>(body + 16));
    if (scale == 0)
        return std::nullopt;
    // A duration of 90000 at a scale of 30000 gives 3 seconds.
    return double(duration) / scale;
}

MovieTrack::Kind kindOf(const QByteArray &data, const Box &hdlr)
{
    // Version and flags, the component type, then the handler's.
    if (hdlr.end - hdlr.body < 12)
        return MovieTrack::Kind::Other;
    const QByteArray handler = data.mid(hdlr.body + 8, 4);
    if (handler == "vide")
        return MovieTrack::Kind::Picture;
    if (handler == "soun")
        return MovieTrack::Kind::Sound;
    return MovieTrack::Kind::Other;
}

QString seconds(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" s");
}

} // namespace

QList<MovieTrack> readMovieTracks(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const TopLevel top = readTopLevel(file);
    QList<MovieTrack> tracks;
    for (const TopBox &moov : top.boxes) {
        if (!moov.is("moov"))
            continue;
        if (moov.size - moov.headerSize > kMaxHeaderBytes || !file.seek(moov.offset + moov.headerSize))
            return {};
        // A short read is tolerated: the walk is bounded by the bytes that arrived, and a track
        // cut off by their end is left out.
        const QByteArray data = file.read(moov.size - moov.headerSize);
        for (const Box &trak : childrenOf(data, 0, data.size())) {
            if (trak.type != "trak")
                continue;
            const std::optional<Box> mdia = childOf(data, trak, "mdia");
            const std::optional<Box> mdhd = mdia ? childOf(data, *mdia, "mdhd") : std::nullopt;
            const std::optional<Box> hdlr = mdia ? childOf(data, *mdia, "hdlr") : std::nullopt;
            const std::optional<double> length = mdhd ? mediaSeconds(data, *mdhd) : std::nullopt;
            if (!length || !hdlr)
                continue;
            tracks.append({kindOf(data, *hdlr), *length});
        }
        break;
    }
    return tracks;
}

QString keptStreamsText(const QList<MovieTrack> &tracks)
{
    std::optional<double> picture, sound;
    for (const MovieTrack &track : tracks) {
        // A track of kind Other also lands on sound here, but the check below keeps it from being
        // counted.
        std::optional<double> &kept = track.kind == MovieTrack::Kind::Picture ? picture : sound;
        // The longest track of a kind counts: pictures of 9.5 and 12 seconds give 12.
        if (track.kind != MovieTrack::Kind::Other)
            kept = std::max(kept.value_or(0), track.seconds);
    }
    if (picture && sound)
        return QStringLiteral("the first %1 of picture and %2 of sound are kept")
            .arg(seconds(*picture), seconds(*sound));
    if (picture)
        return QStringLiteral("the first %1 of picture are kept").arg(seconds(*picture));
    if (sound)
        return QStringLiteral("the first %1 of sound are kept").arg(seconds(*sound));
    return {};
}
