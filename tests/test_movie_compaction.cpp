// Finished takes give back their reserved header room: rewritten with the
// header first and no padding, packet for packet the same, the original
// untouched by any failure or crash, and takes cut short by a crash found
// again through the journal at the next launch.
//
// Run with "--compact PATH [FILE_SIZE_LIMIT]", the suite's binary compacts
// one movie and prints the outcome: the child the crash and full-disk cases
// kill or limit.
#include "capture/capture_session.h"
#include "capture/movie_compaction.h"
#include "capture/movie_file_output.h"
#include "capture/take_compaction.h"
#include "capture/take_journal.h"
#include "support/file_size_limit.h"
#include "support/movie_facts.h"
#include "support/report_log.h"
#include "support/small_disk.h"
#include "support/test_sources.h"

#include "capture/capture_devices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <gst/app/gstappsink.h>

#include <csignal>
#include <mutex>
#include <optional>
#include <sys/resource.h>

namespace {

// How the muxer lays a fixture out.
enum class Layout {
    CrashSafe,   // as the recordings are written: header room reserved at the front
    HeaderLast,  // qtmux's plain layout
    HeaderFirst, // qtmux faststart
};

// At least one of the two has to be true, since a muxer without an input has nothing to write. The
// defaults give a take with picture and sound.
struct Streams {
    bool video = true;
    bool audio = true;
};

// How much a fixture holds: a second of a small test picture, or ten
// seconds of noise at 40 Mbit/s (50 MB that take a while to rewrite).
enum class Length { Short, Long };

// Writes a movie from the test picture and tone, encoded as a recording is.
bool makeMovie(const QString &path, Layout layout, Streams streams = {}, Length length = Length::Short)
{
    // GStreamer has to be initialised before gst_parse_launch, and this may be the first use of it
    // in the process.
    ensureGstreamer();
    const bool isLong = length == Length::Long;
    // At 30 frames a second these are ten seconds and one second. The sound's length is derived
    // from the same number, so the two streams end together.
    const int frames = isLong ? 300 : 30;
    // The muxer is named so that the picture and sound branches, added further down as separate
    // chains, can each link to a pad of it by "mux.".
    QString description = QStringLiteral("qtmux name=mux ");
    if (layout == Layout::CrashSafe)
        description += QStringLiteral("reserved-max-duration=%1 reserved-moov-update-period=%2 ")
                           .arg(quint64(kMaxRecordingSeconds) * GST_SECOND)
                           .arg(quint64(GST_SECOND));
    else if (layout == Layout::HeaderFirst)
        description += QStringLiteral("faststart=true ");
    description += QStringLiteral("! filesink location=\"%1\" ").arg(path);
    if (streams.video)
        description += QStringLiteral("videotestsrc num-buffers=%1 pattern=%2 ! video/x-raw,width=%3,height=%4,"
                                      "framerate=30/1 ! videoconvert ! video/x-raw,format=I420 ! x264enc %5 "
                                      "key-int-max=30 ! video/x-h264,profile=high ! h264parse ! mux.video_0 ")
                           .arg(frames)
                           .arg(isLong ? "snow" : "ball")
                           .arg(isLong ? 640 : 160)
                           .arg(isLong ? 360 : 120)
                           .arg(isLong ? "speed-preset=ultrafast bitrate=40000" : "speed-preset=veryfast");
    // Enough buffers of 1024 samples to cover the picture, rounded up: 30 frames are 48000
    // samples, 48000 / 1024 gives 46 in whole numbers, and one more makes 47 buffers or 48128
    // samples.
    if (streams.audio)
        description += QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=1024 ! audio/x-raw,rate=48000,"
                                      "channels=2 ! audioconvert ! avenc_aac bitrate=128000 ! aacparse ! mux.audio_0 ")
                           .arg(frames * 48000 / 30 / 1024 + 1);
    ErrorHandle error;
    const ElementHandle pipeline = ElementHandle::sink(gst_parse_launch(description.toUtf8().constData(), error.out()));
    // gst_parse_launch can return a pipeline and set an error as well, for a description it could
    // use in part, so both are checked.
    if (!pipeline || error)
        return false;
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline.get()));
    // The end-of-stream message is posted once the file sink has received everything, the muxer's
    // finished header included. Stopping earlier would leave an unfinished movie. After 120
    // seconds without a message the handle is empty, which counts as failure.
    const MessageHandle end = MessageHandle::adopt(
        gst_bus_timed_pop_filtered(bus.get(), 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    // A pipeline has to be back in the NULL state before its last reference goes, and this also
    // closes the file before the caller reads it.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return end && GST_MESSAGE_TYPE(end.get()) == GST_MESSAGE_EOS;
}

// Each stream's packets as the demuxer hands them out: a digest of the
// bytes with the timestamps, duration and key-frame flag, one line a packet.
using Packets = QMap<QString, QStringList>;

// The sinks' callbacks run on GStreamer's streaming threads, so they append under the lock. The
// packets are read without it only after the pipeline has been stopped.
struct PacketCollector {
    std::mutex lock;
    Packets packets;
};

GstFlowReturn collectPacket(GstAppSink *sink, gpointer data)
{
    auto *collector = static_cast<PacketCollector *>(data);
    // The callback runs when a sample is waiting, so the pull returns at once. The sample owns the
    // buffer used below and therefore has to live to the end of the function.
    const SampleHandle sample = SampleHandle::adopt(gst_app_sink_pull_sample(sink));
    GstBuffer *buffer = gst_sample_get_buffer(sample.get());
    const BufferMapping bytes(buffer);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha1);
    // Times are printed as signed numbers, so a timestamp GStreamer leaves unset, all bits one,
    // shows as -1 on both sides of a comparison. A packet is a key frame when the delta-unit flag
    // is absent.
    const QString line = QStringLiteral("%1 pts=%2 dts=%3 duration=%4 key=%5")
                             .arg(QString::fromLatin1(digest.toHex()))
                             .arg(qint64(GST_BUFFER_PTS(buffer)))
                             .arg(qint64(GST_BUFFER_DTS(buffer)))
                             .arg(qint64(GST_BUFFER_DURATION(buffer)))
                             .arg(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT));
    const StringHandle name = StringHandle::adopt(gst_object_get_name(GST_OBJECT_CAST(sink)));
    // Taken after the hashing, so that one stream's digest does not hold up another's.
    std::lock_guard guard(collector->lock);
    // The sink bears the name of the demuxer's pad, such as video_0, which makes the keys of an
    // original and of its compacted copy comparable.
    collector->packets[QString::fromUtf8(name.get())].append(line);
    return GST_FLOW_OK;
}

// Called for each pad the demuxer adds once it has read the movie's header. It gives the stream an
// appsink named after the pad and links the two, with the collector passed on as the callback's
// data.
void sinkStream(GstElement *demux, GstPad *pad, gpointer data)
{
    GstElement *sink = gst_element_factory_make("appsink", GST_PAD_NAME(pad));
    // Not waiting for a preroll: the demuxer feeds every sink from one thread.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = collectPacket;
    // GStreamer copies the struct, so a local one will do. It is installed before the pad is
    // linked, as a packet that arrived earlier would go uncounted.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, data, nullptr);
    gst_bin_add(GST_BIN(GST_ELEMENT_PARENT(demux)), sink);
    // The pipeline is already on its way to playing, while a new element starts in the NULL state
    // and would refuse data. The sink is therefore brought up to the pipeline's state before it is
    // linked.
    gst_element_sync_state_with_parent(sink);
    const PadHandle sinkPad = PadHandle::adopt(gst_element_get_static_pad(sink, "sink"));
    gst_pad_link(pad, sinkPad.get());
}

// Plays the movie through the demuxer without decoding it and returns what the sinks collected. An
// empty map means that the end was not reached: an error, or no end within 60 seconds.
Packets packetsOf(const QString &path)
{
    // Declared before the pipeline, so it is destroyed after it: the sinks' callbacks hold its
    // address.
    PacketCollector collector;
    const QString description = QStringLiteral("filesrc location=\"%1\" ! qtdemux name=demux").arg(path);
    const ElementHandle pipeline = ElementHandle::sink(gst_parse_launch(description.toUtf8().constData(), nullptr));
    const ElementHandle demux = ElementHandle::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "demux"));
    // The demuxer has no source pads until it has parsed the header, so the sinks are attached by
    // signal, and the signal is connected before playing starts.
    g_signal_connect(demux.get(), "pad-added", G_CALLBACK(sinkStream), &collector);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline.get()));
    const MessageHandle end = MessageHandle::adopt(
        gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    // Stopping the pipeline ends its streaming threads, after which no callback can be appending
    // and the map can be read without the lock.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!end || GST_MESSAGE_TYPE(end.get()) != GST_MESSAGE_EOS)
        return {};
    return collector.packets;
}

// Hashes the file piece by piece rather than loading it. A file that cannot be read gives an empty
// digest.
QByteArray digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

void sinkDecoded(GstElement *decode, GstPad *pad, gpointer)
{
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    // With async off the sink does not hold back the pipeline's change to playing while it waits
    // for a first buffer, which matters for sinks added at different moments.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(GST_ELEMENT_PARENT(decode)), sink);
    gst_element_sync_state_with_parent(sink);
    const PadHandle sinkPad = PadHandle::adopt(gst_element_get_static_pad(sink, "sink"));
    gst_pad_link(pad, sinkPad.get());
}

// Whether every stream of the movie decodes to its end without an error.
bool decodesToTheEnd(const QString &path)
{
    // Equal packets show that the bytes were kept. Decoding also needs the codec's setup data from
    // the header, which packetsOf does not compare, so this catches a header that lost it.
    const QString description = QStringLiteral("filesrc location=\"%1\" ! decodebin name=decode").arg(path);
    const ElementHandle pipeline = ElementHandle::sink(gst_parse_launch(description.toUtf8().constData(), nullptr));
    const ElementHandle decode = ElementHandle::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "decode"));
    g_signal_connect(decode.get(), "pad-added", G_CALLBACK(sinkDecoded), nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline.get()));
    const MessageHandle end = MessageHandle::adopt(
        gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return end && GST_MESSAGE_TYPE(end.get()) == GST_MESSAGE_EOS;
}

// A box of a movie held in memory, for making fixtures by hand.
struct Box {
    // Positions count from the start of the whole byte array, not from the parent box, and end is
    // one past the last byte. A Box holds numbers only, so it goes stale once bytes before it are
    // inserted or removed.
    QByteArray type;
    qint64 at = 0;
    qint64 header = 8;
    qint64 end = 0;
    qint64 body() const { return at + header; }
};

// Walks the boxes lying side by side between two positions, without going into them. It stops at
// the first box whose size cannot be right and returns those before it, so callers get fewer boxes
// from damaged data, not an error.
QList<Box> boxesIn(const QByteArray &data, qint64 from, qint64 to)
{
    QList<Box> boxes;
    while (to - from >= 8) {
        // The size is big-endian and counts the box's own header, so the next box starts exactly
        // size bytes further on.
        qint64 size = qFromBigEndian<quint32>(data.constData() + from);
        qint64 header = 8;
        // A size of 1 means that the real one follows the type as 64 bits, which makes the header
        // 16 bytes long.
        if (size == 1) {
            size = qint64(qFromBigEndian<quint64>(data.constData() + from + 8));
            header = 16;
        } else if (size == 0) {
            // A size of 0 means that the box reaches to the end of what holds it.
            size = to - from;
        }
        // A size smaller than the header is turned away as well as one past the end. This also
        // catches 64-bit sizes that came out negative, and it makes sure that the walk moves
        // forward.
        if (size < header || size > to - from)
            break;
        boxes.append({data.mid(from + 4, 4), from, header, from + size});
        from += size;
    }
    return boxes;
}

// Suits boxes whose children start right after the header, as in moov, trak and stbl. A dref has 8
// bytes of its own first and has to be walked with explicit positions.
QList<Box> boxesIn(const QByteArray &data, const Box &parent)
{
    return boxesIn(data, parent.body(), parent.end);
}

// Gives the first child of that type, which is enough for boxes that occur once in their parent.
std::optional<Box> childOf(const QByteArray &data, const Box &parent, const QByteArray &type)
{
    for (const Box &box : boxesIn(data, parent))
        if (box.type == type)
            return box;
    return std::nullopt;
}

// The media info box of every track, along moov/trak/mdia/minf.
QList<Box> mediaInfoBoxes(const QByteArray &movie)
{
    // Tracks are kept in file order, and one without mdia or minf is passed over. That order
    // decides which table is the first in the edits and comparisons below.
    QList<Box> found;
    for (const Box &moov : boxesIn(movie, 0, movie.size())) {
        if (moov.type != "moov")
            continue;
        for (const Box &trak : boxesIn(movie, moov)) {
            const std::optional<Box> mdia = trak.type == "trak" ? childOf(movie, trak, "mdia") : std::nullopt;
            if (const std::optional<Box> minf = mdia ? childOf(movie, *mdia, "minf") : std::nullopt)
                found.append(*minf);
        }
    }
    return found;
}

// The chunk offset table (stco or co64) of every track.
QList<Box> chunkTables(const QByteArray &movie)
{
    QList<Box> tables;
    for (const Box &minf : mediaInfoBoxes(movie)) {
        if (const std::optional<Box> stbl = childOf(movie, minf, "stbl")) {
            for (const Box &box : boxesIn(movie, *stbl))
                if (box.type == "stco" || box.type == "co64")
                    tables.append(box);
        }
    }
    return tables;
}

// Each track's chunk offsets, after the kind of its table.
QList<QPair<QByteArray, QList<quint64>>> chunkOffsets(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray movie = file.readAll();
    QList<QPair<QByteArray, QList<quint64>>> offsets;
    for (const Box &table : chunkTables(movie)) {
        const char *body = movie.constData() + table.body();
        const bool wide = table.type == "co64";
        QList<quint64> values;
        // The entries the box has bytes for, after 4 bytes of version and flags and 4 of count. A
        // stco box of 136 bytes has (136 - 8 - 8) / 4 = 30. Reading no more than this keeps a
        // table with an exaggerated count from running past its box.
        const qint64 room = (table.end - table.body() - 8) / (wide ? 8 : 4);
        for (qint64 i = 0; i < qMin<qint64>(qFromBigEndian<quint32>(body + 4), room); ++i)
            values.append(wide ? qFromBigEndian<quint64>(body + 8 + 8 * i) : qFromBigEndian<quint32>(body + 8 + 4 * i));
        offsets.append({table.type, values});
    }
    return offsets;
}

// Puts a 32-bit size and a type before the body. The size includes these 8 bytes, so an empty body
// gives a box of size 8.
QByteArray boxOf(const QByteArray &type, const QByteArray &body)
{
    QByteArray box(4, '\0');
    qToBigEndian<quint32>(quint32(8 + body.size()), box.data());
    return box + type + body;
}

// The box rebuilt with every stco table widened into a co64 one.
QByteArray widened(const QByteArray &movie, const Box &box)
{
    const char *body = movie.constData() + box.body();
    if (box.type == "stco") {
        // The count is carried over unchanged because the number of chunks stays the same. Only
        // the entries grow, from 4 bytes to 8, so a table of 30 becomes 120 bytes longer.
        QByteArray wide(body, 8); // version, flags and count
        for (quint32 i = 0; i < qFromBigEndian<quint32>(body + 4); ++i) {
            char entry[8];
            qToBigEndian<quint64>(qFromBigEndian<quint32>(body + 8 + 4 * i), entry);
            wide.append(entry, 8);
        }
        return boxOf("co64", wide);
    }
    // Only the containers on the way down to the chunk tables are rebuilt; any other box is copied
    // byte for byte.
    if (!QList<QByteArray>{"moov", "trak", "mdia", "minf", "stbl"}.contains(box.type))
        return movie.mid(box.at, box.end - box.at);
    // The children are rebuilt first and then wrapped, so each container's size comes out right
    // for the longer table inside it.
    QByteArray rebuilt;
    for (const Box &child : boxesIn(movie, box))
        rebuilt += widened(movie, child);
    return boxOf(box.type, rebuilt);
}

// How a crash-safe fixture is changed by hand before it is compacted.
enum class Edit {
    None,
    WideChunkOffsets,  // co64 tables instead of stco: qtmux writes them only past 4 GB
    WideMediaSize,     // the media data box with a 64-bit size, as past 4 GB
    BoxBeforeTheMedia, // a box of unknown kind between the header and the media
    TablePastItsBox,   // a chunk offset table counting more chunks than it holds
    MediaElsewhere,    // a track whose data reference names another file
    ChunkInPadding,    // a chunk moved out of the media data into the padding
};

// Each edit keeps the media's bytes in place by taking the room it needs from the padding, so the
// chunk offsets in the header stay right unless the edit is about them. False means that the
// fixture is not laid out as the edit expects or could not be written.
bool edit(const QString &path, Edit how)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray movie = file.readAll();
    // These positions describe the movie as it was read. Each case works them into its new bytes
    // in one step, because they no longer hold after a change that moves boxes.
    const QList<Box> top = boxesIn(movie, 0, movie.size());
    // Finds the first box of a type. That serves for moov and mdat; the free boxes occur several
    // times and are found by their place next to those two.
    const auto index = [&top](const QByteArray &type) {
        for (qsizetype i = 0; i < top.size(); ++i)
            if (top[i].type == type)
                return i;
        return qsizetype(-1);
    };
    const qsizetype moov = index("moov");
    const qsizetype mdat = index("mdat");
    // The fixture's boxes: ftyp, free, then the header and the rest of its room in
    // free boxes (the header in the first or the second half), free (8 bytes), mdat.
    if (moov < 0 || mdat <= moov + 1 || top[moov + 1].type != "free" || top[mdat - 1].type != "free")
        return false;
    // The padding right after the header, from which the edits below take or borrow their bytes.
    const Box &room = top[moov + 1];
    const QList<Box> tables = chunkTables(movie);
    switch (how) {
    case Edit::None:
        break;
    case Edit::WideChunkOffsets: {
        // The header grows into the room after it: the media stays where it was.
        const QByteArray header = widened(movie, top[moov]);
        // What is left of header and padding together once the header has grown. With a header of
        // 1000 bytes, 5000 of padding and a new header of 1200, rest is 4800: a free box with 8
        // bytes of header and 4792 of zeros.
        const qint64 rest = room.end - top[moov].at - header.size();
        movie = movie.left(top[moov].at) + header + boxOf("free", QByteArray(rest - 8, '\0')) + movie.mid(room.end);
        break;
    }
    case Edit::WideMediaSize: {
        // The 8 bytes before the media become the longer size of its box.
        const Box &media = top[mdat];
        const Box &wide = top[mdat - 1];
        // The longer header fits only if exactly 8 free bytes stand before an ordinary 8-byte one.
        // Otherwise the replacement of 16 bytes would reach into the media or another box.
        if (wide.end - wide.at != 8 || media.header != 8)
            return false;
        QByteArray header(16, '\0');
        qToBigEndian<quint32>(1, header.data());
        memcpy(header.data() + 4, "mdat", 4);
        // The box now starts 8 bytes earlier and ends where it did, so its size grows by 8: one of
        // 1000 bytes becomes 1008.
        qToBigEndian<quint64>(quint64(media.end - wide.at), header.data() + 8);
        movie.replace(wide.at, 16, header);
        break;
    }
    case Edit::BoxBeforeTheMedia: {
        // The text is 34 bytes, repeated 30 times, so the box takes 1028 bytes with its header.
        // The free box after it is made smaller by the same amount.
        const QByteArray own = boxOf("vlcq", QByteArray("Vellicue's own box, kept as it is.").repeated(30));
        movie = movie.left(room.at) + own + boxOf("free", QByteArray(room.end - room.at - own.size() - 8, '\0'))
                + movie.mid(room.end);
        break;
    }
    case Edit::TablePastItsBox:
        // The count follows the 4 bytes of version and flags. 0x10000000 is 268435456, the number
        // the expected error message quotes.
        qToBigEndian<quint32>(0x10000000, movie.data() + tables.value(0).body() + 4);
        break;
    case Edit::MediaElsewhere: {
        const QList<Box> infos = mediaInfoBoxes(movie);
        const std::optional<Box> dinf = infos.isEmpty() ? std::nullopt : childOf(movie, infos[0], "dinf");
        const std::optional<Box> dref = dinf ? childOf(movie, *dinf, "dref") : std::nullopt;
        // A dref starts with version, flags and an entry count, 8 bytes in all, before its
        // entries, which are boxes themselves.
        const QList<Box> entries = dref ? boxesIn(movie, dref->body() + 8, dref->end) : QList<Box>();
        if (entries.isEmpty())
            return false;
        // An entry's body opens with one byte of version and three of flags. The lowest flag bit,
        // in the last of these bytes, says that the media is in the same file.
        movie[entries[0].body() + 3] = '\0'; // its flags: no longer "in this file"
        break;
    }
    case Edit::ChunkInPadding: {
        // The first chunk of the first track, as far as the next chunk, copied into the
        // padding and pointed to there: its packets stay the same.
        if (tables.isEmpty() || tables[0].type != "stco")
            return false;
        char *entry = movie.data() + tables[0].body() + 8;
        const qint64 chunk = qFromBigEndian<quint32>(entry);
        // A table stores where chunks start but not how long they are. The length is taken up to
        // the nearest later start in any track, as the tracks' chunks alternate in the media, or
        // up to the end of the media. For a chunk at 1000 with others at 1400 and 2600, that is
        // 400 bytes.
        qint64 next = top[mdat].end;
        for (const Box &table : tables) {
            for (quint32 i = 0; i < qFromBigEndian<quint32>(movie.constData() + table.body() + 4); ++i) {
                const qint64 other = qFromBigEndian<quint32>(movie.constData() + table.body() + 8 + 4 * i);
                if (other > chunk)
                    next = qMin(next, other);
            }
        }
        const qint64 moved = room.body() + 4096;
        // The copy has to fit into the padding, or it would overwrite the boxes after it.
        if (moved + next - chunk > room.end)
            return false;
        // As many bytes go in as come out, so nothing behind the copy moves and the other offsets
        // stay valid.
        movie.replace(moved, next - chunk, movie.mid(chunk, next - chunk));
        qToBigEndian<quint32>(quint32(moved), entry);
        break;
    }
    }
    return file.resize(0) && file.seek(0) && file.write(movie) == movie.size();
}

// Files of compactions in a folder.
QStringList leftoversIn(const QString &folder)
{
    // The names begin with a dot, so they are listed only when hidden files are asked for.
    return QDir(folder).entryList({QStringLiteral(".*.compacting-*")}, QDir::Files | QDir::Hidden);
}

// The child: compacts one movie, optionally with its files limited in size
// as a full disk would stop them.
int compactInChild(int argc, char **argv)
{
    if (argc > 3) {
        // By default this signal would kill the child at the limit. Ignored, it lets the write
        // fail with an error, as a full disk does, so the compaction has to handle it and clean
        // up.
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
        // The limit holds for the whole process, which is one reason for using a child: the
        // suite's own files are not affected. Soft and hard limit are set to the same size.
        const rlimit limit{rlim_t(QByteArray(argv[3]).toLongLong()), rlim_t(QByteArray(argv[3]).toLongLong())};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    const CompactionResult result = compactMovie(QFile::decodeName(argv[2]));
    printf("%s\n", result.compacted() ? "compacted" : qPrintable(result.error));
    // The exit code tells the parent whether the movie was compacted, and the line printed above
    // carries the error's text.
    return result.compacted() ? 0 : 1;
}

} // namespace

// The fixtures are encoded once and kept in one folder for the whole suite, while each test and
// each data row works on copies in a fresh folder. A test may therefore damage its movies freely,
// and leftover files can only be its own.
class TestMovieCompaction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void givesBackTheHeaderRoom_data();
    void givesBackTheHeaderRoom();
    void layouts_data();
    void layouts();
    void headerRewrite_data();
    void headerRewrite();
    void brokenMoviesStayAsTheyWere_data();
    void brokenMoviesStayAsTheyWere();
    void aFullDiskLeavesTheOriginal();
    void aKilledCompactionIsFinishedAtTheNextLaunch();

    void journalKeepsTakesInProgress_data();
    void journalKeepsTakesInProgress();
    void damagedJournal_data();
    void damagedJournal();
    void unwritableJournalKeepsWhatItHeld_data();
    void unwritableJournalKeepsWhatItHeld();
    void pendingTakesAtLaunch();
    void takesWithoutRoomWaitForIt();
    void finishedTakeLeavesTheJournalOnceCompact();
    void recordingsAreCompactedBeforeTheirReport_data();
    void recordingsAreCompactedBeforeTheirReport();

private:
    QString take(const QString &name, Layout layout, Streams streams = {});
    QString path(const QString &name) const { return m_dir->filePath(name); }

    QTemporaryDir m_fixtures;
    std::unique_ptr<QTemporaryDir> m_dir; // one for each test
    // The fixture kinds already encoded, by file name. A kind is entered only after it was made
    // successfully, so a failed one is not taken for a usable movie.
    QStringList m_made;
};

void TestMovieCompaction::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
}

void TestMovieCompaction::init()
{
    // QTest calls init before every data row, not just every test. The assignment also destroys
    // the previous QTemporaryDir, which removes its folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A fixture movie copied into the test's folder; each kind is made once.
QString TestMovieCompaction::take(const QString &name, Layout layout, Streams streams)
{
    // The name says what the fixture holds: 0-11.mov is the crash-safe layout with picture and
    // sound, 0-10.mov the same without sound.
    const QString kind = QStringLiteral("%1-%2%3.mov").arg(int(layout)).arg(streams.video).arg(streams.audio);
    const QString made = m_fixtures.filePath(kind);
    if (!m_made.contains(kind)) {
        if (!makeMovie(made, layout, streams))
            return {};
        m_made.append(kind);
    }
    // QFile::copy does not overwrite, so a name can be used once in a test. An empty string tells
    // the caller that the fixture could not be made or copied.
    return QFile::copy(made, path(name)) ? path(name) : QString();
}

void TestMovieCompaction::givesBackTheHeaderRoom_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("name");
    QTest::newRow("picture and sound") << true << true << "Take 1.mov";
    QTest::newRow("picture only") << true << false << "Take 1.mov";
    QTest::newRow("sound only") << false << true << "Take 1.mov";
    // 244 bytes: the compaction's own file needs a shorter name.
    QTest::newRow("name near the longest") << true << true << QString(120, u'é') + QStringLiteral(".mov");
}

void TestMovieCompaction::givesBackTheHeaderRoom()
{
    QFETCH(bool, video);
    QFETCH(bool, audio);
    QFETCH(QString, name);
    const QString movie = take(name, Layout::CrashSafe, {video, audio});
    QVERIFY(!movie.isEmpty());
    QVERIFY(QFile::setPermissions(movie, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // The rewrite puts a new file in the old one's place. A date of yesterday makes the loss of
    // the recording time visible, as the new file's own date would be today.
    const QDateTime recorded = QDateTime::currentDateTime().addDays(-1);
    {
        QFile file(movie);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(recorded, QFileDevice::FileModificationTime));
    }
    const MovieLayout before = readMovieLayout(movie);
    QVERIFY2(before.isValid(), qPrintable(before.error));
    // Each stream has to bring more than 15 MiB of reserved room: over 30 MiB with picture and
    // sound, over 15 MiB with one of them. This confirms that the fixture really has something to
    // give back.
    QVERIFY(before.paddingBytes > 15 * 1024 * 1024 * (int(video) + int(audio)));
    const Packets packets = packetsOf(movie);
    // Reading fails with an empty map, and two empty maps would be equal. Counting the streams
    // first makes the comparison after the compaction mean something.
    QCOMPARE(packets.size(), int(video) + int(audio));
    const double seconds = discover(movie).seconds;

    const CompactionResult result = compactMovie(movie);
    QVERIFY2(result.compacted(), qPrintable(result.error));
    QCOMPARE(result.method, CompactionResult::Method::HeaderRewrite);
    QCOMPARE(result.sizeBefore, before.fileSize);
    QCOMPARE(result.sizeAfter, QFileInfo(movie).size());
    QVERIFY(result.sizeAfter < before.fileSize - before.paddingBytes + 64 * 1024);

    const MovieLayout after = readMovieLayout(movie);
    QVERIFY2(after.isValid(), qPrintable(after.error));
    QVERIFY(after.moovOffset < after.mdatOffset);
    QCOMPARE(after.paddingBytes, 0);
    QCOMPARE(packetsOf(movie), packets);
    const MovieFacts facts = discover(movie);
    QVERIFY(facts.discovered);
    QCOMPARE(facts.video.size(), int(video));
    QCOMPARE(facts.audio.size(), int(audio));
    QCOMPARE(facts.seconds, seconds);
    // On Unix, Qt reports the current user's rights in separate User flags besides the Owner ones
    // set above, so they are masked out before comparing.
    QCOMPARE(QFile::permissions(movie) & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Compared in whole seconds, as a file system may store times more coarsely than QDateTime
    // does.
    QCOMPARE(QFileInfo(movie).lastModified().toSecsSinceEpoch(), recorded.toSecsSinceEpoch());
    QCOMPARE(leftoversIn(m_dir->path()), QStringList());
}

void TestMovieCompaction::layouts_data()
{
    using Method = CompactionResult::Method;
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<Method>("method");
    QTest::newRow("crash-safe take") << int(Layout::CrashSafe) << true << Method::HeaderRewrite;
    // The header rewrite keeps the order of the boxes: the remux puts the header first.
    QTest::newRow("header after the media") << int(Layout::HeaderLast) << true << Method::Remux;
    QTest::newRow("header first, no padding") << int(Layout::HeaderFirst) << false << Method::None;
}

// A movie is rewritten when its header is not first or padding can be given
// back, and left byte for byte alone otherwise.
void TestMovieCompaction::layouts()
{
    QFETCH(int, layout);
    QFETCH(bool, rewritten);
    QFETCH(CompactionResult::Method, method);
    const QString movie = take(QStringLiteral("movie.mov"), Layout(layout));
    QVERIFY(!movie.isEmpty());
    const QByteArray digest = digestOf(movie);
    const Packets packets = packetsOf(movie);

    const CompactionResult result = compactMovie(movie);
    QCOMPARE(result.outcome,
             rewritten ? CompactionResult::Outcome::Compacted : CompactionResult::Outcome::AlreadyCompact);
    QCOMPARE(result.method, method);
    QVERIFY(readMovieLayout(movie).isCompact());
    QCOMPARE(packetsOf(movie), packets);
    // Both directions count: a movie that was not rewritten has to be the same byte for byte, and
    // one reported as rewritten has to differ.
    QCOMPARE(digestOf(movie) == digest, !rewritten);

    // A compacted movie is compact: a second pass leaves it alone.
    const QByteArray compacted = digestOf(movie);
    const CompactionResult again = compactMovie(movie);
    QCOMPARE(again.outcome, CompactionResult::Outcome::AlreadyCompact);
    QCOMPARE(again.sizeAfter, again.sizeBefore);
    QCOMPARE(digestOf(movie), compacted);
}

void TestMovieCompaction::headerRewrite_data()
{
    using Method = CompactionResult::Method;
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("buffered"); // copied by read and write, as where the kernel cannot copy
    QTest::addColumn<Method>("method"); // None: it fails
    QTest::addColumn<QString>("error"); // a pattern
    QTest::newRow("as recorded") << Edit::None << false << Method::HeaderRewrite << QString();
    QTest::newRow("as recorded, copied through a buffer") << Edit::None << true << Method::HeaderRewrite << QString();
    QTest::newRow("64-bit chunk offsets") << Edit::WideChunkOffsets << false << Method::HeaderRewrite << QString();
    QTest::newRow("64-bit media size") << Edit::WideMediaSize << true << Method::HeaderRewrite << QString();
    QTest::newRow("a box between header and media")
        << Edit::BoxBeforeTheMedia << false << Method::HeaderRewrite << QString();
    QTest::newRow("chunk table past its box")
        << Edit::TablePastItsBox << false << Method::None
        << "its header is damaged: box 'stco' at byte \\d+ of track 1 counts 268435456 chunks but has room for \\d+$";
    QTest::newRow("media in another file")
        << Edit::MediaElsewhere << false << Method::None << "track 1 has media in another file";
    // The remux reads the chunk where it is.
    QTest::newRow("a chunk outside the media") << Edit::ChunkInPadding << false << Method::Remux << QString();
}

// Crash-safe takes, and takes changed by hand as qtmux does not write them,
// compacted by their header rewritten and their media copied, or by the remux
// where the rewrite does not apply, or left alone when neither can be faithful.
void TestMovieCompaction::headerRewrite()
{
    QFETCH(Edit, edit);
    QFETCH(bool, buffered);
    QFETCH(CompactionResult::Method, method);
    QFETCH(QString, error);
    const QString movie = take(QStringLiteral("edited.mov"), Layout::CrashSafe);
    QVERIFY(!movie.isEmpty());
    // Read before the edit, so that both the edit and the compaction are measured against the
    // movie as the muxer wrote it.
    const Packets packets = packetsOf(movie);
    QVERIFY(!packets.isEmpty());
    // The scope operator is needed because the fetched variable of the same name hides the
    // function.
    QVERIFY(::edit(movie, edit));
    const MovieLayout before = readMovieLayout(movie);
    // The layout has to be readable even for the edits that are expected to fail: what those rows
    // test is an error found inside the header, not a movie refused at first sight.
    QVERIFY2(before.isValid(), qPrintable(before.error));
    const auto offsets = chunkOffsets(movie);
    // One table for each of the two tracks. Fewer would let the comparison of shifted offsets
    // below pass over a track.
    QCOMPARE(offsets.size(), 2);
    const QByteArray digest = digestOf(movie);
    if (method != CompactionResult::Method::None)
        QCOMPARE(packetsOf(movie), packets); // the edit changed no packet

    if (buffered)
        qputenv("VELLICUE_COMPACTION_BUFFERED_COPY", "1");
    const CompactionResult result = compactMovie(movie);
    // Cleared before the first check, because a failing QCOMPARE returns from the function and
    // would leave the setting in place for the rows after it.
    qunsetenv("VELLICUE_COMPACTION_BUFFERED_COPY");
    QCOMPARE(leftoversIn(m_dir->path()), QStringList());
    if (method == CompactionResult::Method::None) {
        QCOMPARE(result.outcome, CompactionResult::Outcome::Failed);
        QVERIFY2(result.error.startsWith(QStringLiteral("cannot compact %1: ").arg(movie)), qPrintable(result.error));
        QVERIFY2(result.error.contains(QRegularExpression(error)), qPrintable(result.error));
        QCOMPARE(result.sizeAfter, result.sizeBefore);
        QCOMPARE(digestOf(movie), digest);
        return;
    }
    QVERIFY2(result.compacted(), qPrintable(result.error));
    QCOMPARE(result.method, method);
    const MovieLayout after = readMovieLayout(movie);
    QVERIFY2(after.isCompact(), qPrintable(after.error));
    QCOMPARE(after.paddingBytes, 0);
    QCOMPARE(after.fileSize, result.sizeAfter);
    QCOMPARE(packetsOf(movie), packets);
    QVERIFY(decodesToTheEnd(movie));
    // A remux writes the media anew, so its chunks need not lie at the old distances; the checks
    // below hold for the header rewrite alone.
    if (method != CompactionResult::Method::HeaderRewrite)
        return;

    // Every offset moved back by the padding dropped before the media, its
    // table of the same kind.
    QCOMPARE(result.sizeAfter, before.fileSize - before.paddingBytes);
    // The padding all lies before the media, so each chunk moves by the whole of it: with 30000000
    // bytes dropped, a chunk at 30010000 is found at 10000.
    auto shifted = offsets;
    for (auto &[kind, values] : shifted) {
        for (quint64 &value : values)
            value -= quint64(before.paddingBytes);
    }
    QCOMPARE(chunkOffsets(movie), shifted);
    // A wide table stays wide, although its offsets would fit into 32 bits.
    QCOMPARE(shifted[0].first, QByteArray(edit == Edit::WideChunkOffsets ? "co64" : "stco"));
    if (edit == Edit::BoxBeforeTheMedia) {
        QFile file(movie);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Everything before the media, which is where the additional box has to turn up again,
        // whole and still behind the header.
        const QByteArray bytes = file.read(after.mdatOffset);
        QCOMPARE(bytes.count("Vellicue's own box, kept as it is."), 30);
        QVERIFY(bytes.indexOf("vlcq") > after.moovOffset);
    }
}

void TestMovieCompaction::brokenMoviesStayAsTheyWere_data()
{
    // How a good take is damaged: cut to a length (negative: that much off
    // its end), bytes written at an offset (from the start of its header box
    // when inHeader), or its contents replaced.
    QTest::addColumn<qint64>("cutTo");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<bool>("inHeader");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("error"); // a pattern
    // A null array, which is different from an empty one: null contents leave the take as it is,
    // while the "empty file" row passes QByteArray(""), which is not null and replaces everything
    // with nothing.
    const QByteArray none;
    // The fixture's boxes: ftyp (20 bytes), free (12), free, moov, free, free, mdat.
    QTest::newRow("cut short in the media") << qint64(-1000) << qint64(0) << false << none << none
                                            << "box 'mdat' at byte \\d+ runs past the end of the file";
    // The ftyp box ends at byte 20, so 24 bytes leave 4 of the next box, too few for its 8-byte
    // header.
    QTest::newRow("cut short in a box header")
        << qint64(24) << qint64(0) << false << none << none << "4 stray bytes at its end";
    QTest::newRow("box smaller than its header") << qint64(0) << qint64(20) << false << QByteArray("\0\0\0\4", 4)
                                                 << none << "box 'free' at byte 20 has an impossible size";
    // The first 4 bytes say that a 64-bit size follows, and the last 8 hold one that is positive
    // but far larger than the file, so adding it to a position must not be trusted to stay in
    // range.
    QTest::newRow("64-bit size past the end")
        << qint64(0) << qint64(20) << false << QByteArray("\0\0\0\1free\x7f\0\0\0\0\0\0\0", 16) << none
        << "box 'free' at byte 20 runs past the end of the file";
    // Byte 4 of a box is the start of its type, so this renames the header box while its size
    // stays right. The walk over the boxes succeeds and finds no moov.
    QTest::newRow("no header box") << qint64(0) << qint64(4) << true << QByteArray("wxyz") << none
                                   << "no movie header \\(moov box\\)";
    // Byte 8 is where the header's first child begins. Its size and type are overwritten with ff
    // bytes: the size is far too large, and the type, not being printable, is shown as question
    // marks.
    QTest::newRow("garbled header") << qint64(0) << qint64(8) << true << QByteArray(256, '\xff') << none
                                    << "cannot compact .*: its header is damaged: box '\\?\\?\\?\\?' at byte \\d+ "
                                       "runs past the end of its 'moov'";
    // Read as a box, the text begins with the size "Take", 0x54616b65 or about 1.4 GB, and the
    // type " one", which is why the message names that box.
    QTest::newRow("text file") << qint64(0) << qint64(0) << false << none << QByteArray("Take one, scene two.\n")
                               << "is not a QuickTime movie or is damaged: box ' one' at byte 0 runs past the end";
    QTest::newRow("empty file") << qint64(0) << qint64(0) << false << none << QByteArray("")
                                << "no movie header \\(moov box\\)";
}

void TestMovieCompaction::brokenMoviesStayAsTheyWere()
{
    QFETCH(qint64, cutTo);
    QFETCH(qint64, at);
    QFETCH(bool, inHeader);
    QFETCH(QByteArray, patch);
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);
    const QString movie = take(QStringLiteral("broken.mov"), Layout::CrashSafe);
    QVERIFY(!movie.isEmpty());
    // The header's position is looked up while the movie is still whole, since a damaged one might
    // not be readable.
    const qint64 header = readMovieLayout(movie).moovOffset;
    {
        QFile file(movie);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (!contents.isNull())
            QVERIFY(file.resize(0) && file.write(contents) == contents.size());
        // A positive number is the new length, a negative one is taken off the end: -1000 leaves
        // the file 1000 bytes shorter.
        if (cutTo != 0)
            QVERIFY(file.resize(cutTo > 0 ? cutTo : file.size() + cutTo));
        if (!patch.isEmpty())
            QVERIFY(file.seek(inHeader ? header + at : at) && file.write(patch) == patch.size());
    }
    const QByteArray digest = digestOf(movie);

    const CompactionResult result = compactMovie(movie);
    QCOMPARE(result.outcome, CompactionResult::Outcome::Failed);
    QVERIFY2(result.error.contains(QRegularExpression(error)), qPrintable(result.error));
    QVERIFY2(result.error.contains(movie), qPrintable(result.error));
    QCOMPARE(result.sizeAfter, result.sizeBefore);
    QCOMPARE(digestOf(movie), digest);
    QCOMPARE(leftoversIn(m_dir->path()), QStringList());
}

void TestMovieCompaction::aFullDiskLeavesTheOriginal()
{
    const QString movie = take(QStringLiteral("full.mov"), Layout::CrashSafe);
    QVERIFY(!movie.isEmpty());
    const MovieLayout layout = readMovieLayout(movie);
    const QByteArray digest = digestOf(movie);

    QProcess child;
    // Half of what the compact movie needs, so the copy begins and then fails partway, which is
    // when a half-written file could be left behind.
    const qint64 room = (layout.fileSize - layout.paddingBytes) / 2;
    // The suite's own binary is started again; main sees the option and compacts instead of
    // running the tests.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--compact"), movie, QString::number(room)});
    QVERIFY(child.waitForFinished(60000));
    // A normal exit with code 1 shows that the child met the failed write and reported it, rather
    // than being killed by the signal for the size limit.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    const QString error = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(error.startsWith(QStringLiteral("cannot compact ") + movie), qPrintable(error));
    QCOMPARE(digestOf(movie), digest);
    QCOMPARE(leftoversIn(m_dir->path()), QStringList());
}

void TestMovieCompaction::aKilledCompactionIsFinishedAtTheNextLaunch()
{
    // Long enough a rewrite to be caught in the middle.
    const QString movie = path(QStringLiteral("killed.mov"));
    QVERIFY(makeMovie(movie, Layout::CrashSafe, {}, Length::Long));
    const QByteArray digest = digestOf(movie);
    const Packets packets = packetsOf(movie);
    const TakeJournal journal(path(QStringLiteral("journal")));
    // Entered by hand, as the child knows nothing of the journal. Without the entry, the launch
    // simulated below would have no take to look at.
    QVERIFY(journal.add(movie));

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--compact"), movie});
    QVERIFY(child.waitForStarted());
    // Killed as soon as the compaction has begun its file.
    QElapsedTimer waited;
    waited.start();
    bool writing = false;
    while (!writing && child.state() == QProcess::Running && !waited.hasExpired(60000)) {
        // The file's existence is not enough: some bytes have to be in it, so that the kill falls
        // into the copying.
        for (const QString &name : leftoversIn(m_dir->path()))
            writing = writing || QFileInfo(path(name)).size() > 0;
        // Waiting for no time at all lets QProcess notice that the child has ended, as no event
        // loop runs here to update its state.
        child.waitForFinished(0);
    }
    QVERIFY2(writing, "the compaction ended before it could be killed");
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(digestOf(movie), digest);
    // SIGKILL gives the child no chance to clean up, so its unfinished file is still there for the
    // next launch to remove.
    QVERIFY(!leftoversIn(m_dir->path()).isEmpty());

    // QTest fails a test when an announced message does not appear, so these lines are checks as
    // well: the leftover is removed, the compaction announced and its success reported.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^removed .*, left by an interrupted")));
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("compacting a movie left by an earlier run: ") + movie));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^compacted ")));
    const QList<PendingTake> pending = compactPendingTakes(journal);
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending[0].fate, PendingTake::Fate::Compacted);
    QVERIFY(pending[0].leftoversRemoved > 0);
    QCOMPARE(leftoversIn(m_dir->path()), QStringList());
    QVERIFY(readMovieLayout(movie).isCompact());
    QCOMPARE(packetsOf(movie), packets);
    QCOMPARE(journal.takes(), QStringList());
}

void TestMovieCompaction::journalKeepsTakesInProgress_data()
{
    // Changes, "+NAME" added and "-NAME" removed, and the takes then held.
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("held");
    QTest::newRow("added in order") << QStringList{"+a", "+b"} << QStringList{"a", "b"};
    QTest::newRow("one removed") << QStringList{"+a", "+b", "-a"} << QStringList{"b"};
    QTest::newRow("all removed") << QStringList{"+a", "-a"} << QStringList{};
    QTest::newRow("removed when never added") << QStringList{"+a", "-b"} << QStringList{"a"};
    // Adding a take again does not enter it twice: the old entry goes and the new one stands at
    // the end.
    QTest::newRow("recorded again over a take") << QStringList{"+a", "+b", "+a"} << QStringList{"b", "a"};
    // A newline would break a journal kept in lines, a percent sign could be mistaken for an
    // escape, and outer spaces are easily trimmed. All of them have to come back unchanged.
    QTest::newRow("odd names") << QStringList{"+new\nline %41 ünï", "+ space "}
                               << QStringList{"new\nline %41 ünï", " space "};
}

void TestMovieCompaction::journalKeepsTakesInProgress()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, held);
    // The "data" folder does not exist in the fresh test folder, so the first add has to create
    // it.
    const TakeJournal journal(path(QStringLiteral("data/journal")));
    for (const QString &change : changes) {
        const QString take = path(change.mid(1));
        QVERIFY(change.startsWith(u'+') ? journal.add(take) : journal.remove(take));
    }
    QStringList expected;
    for (const QString &name : held)
        expected.append(path(name));
    // As a later launch reads it.
    QCOMPARE(TakeJournal(journal.file()).takes(), expected);
    // A journal that holds nothing has no file: removing the last take deletes it.
    QCOMPARE(QFile::exists(journal.file()), !held.isEmpty());
}

void TestMovieCompaction::damagedJournal_data()
{
    // How the journal of takes a, b and c is damaged (find replaced, then
    // bytes cut off its end; or all of it replaced), and what is left of it.
    QTest::addColumn<QByteArray>("find");
    QTest::addColumn<QByteArray>("replace");
    QTest::addColumn<int>("cut");
    QTest::addColumn<QStringList>("held");
    // The garbled path is still a plausible one, so the entry has to be found wrong by more than
    // its looks. The entries before and after it are kept.
    QTest::newRow("a path garbled") << QByteArray("/b ") << QByteArray("/x ") << 0 << QStringList{"a", "c"};
    // The count stands at the start of each line, so the replacement changes all three entries,
    // and none may be believed.
    QTest::newRow("attempt counts garbled") << QByteArray("\n0 ") << QByteArray("\n1 ") << 0 << QStringList{};
    // Three bytes off the end damage the last entry only, as a write cut short would; the complete
    // lines before it still count.
    QTest::newRow("cut in its last line") << QByteArray() << QByteArray() << 3 << QStringList{"a", "b"};
    QTest::newRow("header lost") << QByteArray("vellicue") << QByteArray("") << 0 << QStringList{};
    QTest::newRow("binary noise") << QByteArray("") << QByteArray("\0\xff\n\n\x01 2 3\n", 10) << 0 << QStringList{};
}

void TestMovieCompaction::damagedJournal()
{
    QFETCH(QByteArray, find);
    QFETCH(QByteArray, replace);
    QFETCH(int, cut);
    QFETCH(QStringList, held);
    const TakeJournal journal(path(QStringLiteral("journal")));
    for (const char *name : {"a", "b", "c"})
        QVERIFY(journal.add(path(QLatin1String(name))));
    QFile file(journal.file());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray contents = file.readAll();
    // A null find leaves the contents alone, and an empty one stands for the whole file. Anything
    // else is replaced wherever it occurs.
    if (!find.isNull())
        contents = find.isEmpty() ? replace : contents.replace(find, replace);
    contents.chop(cut);
    QVERIFY(file.resize(0) && file.seek(0) && file.write(contents) == contents.size());
    file.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("journal of takes in progress .* damaged")));
    // Damage may be reported as damage but must not turn into a failure to read or write the
    // journal.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot")));
    QStringList expected;
    for (const QString &name : held)
        expected.append(path(name));
    QCOMPARE(journal.takes(), expected);
    // A damaged journal takes new takes as any other.
    QVERIFY(journal.add(path(QStringLiteral("d"))));
    QCOMPARE(journal.takes(), expected << path(QStringLiteral("d")));
}

// A change that cannot be written (a full disk, a file size limit) says so
// and leaves the journal as it was: never an empty journal, which a later
// launch would find damaged.
void TestMovieCompaction::unwritableJournalKeepsWhatItHeld_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("file size limit") << "size limit"
                                     << "File too large";
    QTest::newRow("full disk") << "full disk"
                               << "No space left on device";
}

void TestMovieCompaction::unwritableJournalKeepsWhatItHeld()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    std::unique_ptr<SmallDisk> disk;
    QString folder = m_dir->path();
    if (fault == "full disk") {
        // Made only for the row that needs it. Where such a disk cannot be set up, the row is
        // skipped rather than failed.
        disk = std::make_unique<SmallDisk>(QStringLiteral("64k"));
        if (!disk->trouble().isEmpty())
            QSKIP(qPrintable(disk->trouble()));
        folder = disk->path();
    }
    const TakeJournal journal(QDir(folder).filePath(QStringLiteral("takes-in-progress")));
    // The takes are named by paths in the test's ordinary folder, and no such movies exist: the
    // journal keeps paths and is the only thing on the small disk.
    const QStringList held{path(QStringLiteral("a.mov")), path(QStringLiteral("b.mov"))};
    for (const QString &take : held)
        QVERIFY(journal.add(take));
    const QByteArray before = digestOf(journal.file());
    // Set up only after both takes are written, so the journal is whole before the fault begins.
    // It is kept in a pointer so that it can be lifted before the checks.
    std::unique_ptr<FileSizeLimit> limit;
    if (disk)
        QVERIFY(disk->fill(QStringLiteral("filler")));
    else
        limit = std::make_unique<FileSizeLimit>(64);

    QTest::failOnWarning(QRegularExpression(QStringLiteral("damaged|empty")));
    const QString said =
        QStringLiteral("^cannot write the journal of takes in progress %1 \\(%2\\); it stays as it was$")
            .arg(QRegularExpression::escape(journal.file()), error);
    // Announced once for each of the two changes below, as each failed write has to warn on its
    // own.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(said));
    QVERIFY(!journal.add(path(QStringLiteral("c.mov"))));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(said));
    // Counting an attempt changes the journal too, so it has to fail in the same way and leave the
    // old count standing.
    QVERIFY(!journal.countAttempt(held.first()));
    limit.reset();

    QCOMPARE(digestOf(journal.file()), before);
    QCOMPARE(TakeJournal(journal.file()).takes(), held);
    // Nothing of the writes that failed is left beside it.
    QStringList files{QStringLiteral("takes-in-progress")};
    // The list below is sorted by name, so the file that filled the disk comes before the journal.
    if (disk)
        files.prepend(QStringLiteral("filler"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
}

void TestMovieCompaction::pendingTakesAtLaunch()
{
    const QString killed = take(QStringLiteral("cut short by a crash.mov"), Layout::CrashSafe);
    const QString compact = take(QStringLiteral("compact.mov"), Layout::HeaderFirst);
    const QString notAMovie = path(QStringLiteral("not a movie.mov"));
    const QString tried = take(QStringLiteral("tried twice.mov"), Layout::CrashSafe);
    const QString gone = path(QStringLiteral("deleted.mov"));
    QVERIFY(!killed.isEmpty() && !compact.isEmpty() && !tried.isEmpty());
    {
        QFile file(notAMovie);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("notes\n");
    }
    const QByteArray notAMovieDigest = digestOf(notAMovie);
    const QByteArray triedDigest = digestOf(tried);
    const TakeJournal journal(path(QStringLiteral("journal")));
    for (const QString &each : {killed, compact, notAMovie, tried, gone})
        QVERIFY(journal.add(each));
    // Uses up the attempts allowed, as if that many launches had died on this take. The warning
    // expected below says "2 times", so it depends on the value of kMaxCompactionAttempts.
    for (int i = 0; i < kMaxCompactionAttempts; ++i)
        QVERIFY(journal.countAttempt(tried));

    // The file holds the 6 bytes of "notes" and a newline, less than one box header, hence "6
    // stray bytes".
    QTest::ignoreMessage(QtWarningMsg, qPrintable(notAMovie + QStringLiteral(" is kept as it is: ") + notAMovie
                                                  + QStringLiteral(" is not a QuickTime movie or is damaged: 6 "
                                                                   "stray bytes at its end")));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(tried + QStringLiteral(" is kept as it is: its compaction was cut short 2 times")));
    const QList<PendingTake> pending = compactPendingTakes(journal);
    QCOMPARE(pending.size(), 5);
    // In the order in which the takes were added to the journal, which the results have to follow.
    const QList<PendingTake::Fate> fates{PendingTake::Fate::Compacted, PendingTake::Fate::AlreadyCompact,
                                         PendingTake::Fate::KeptAsIs, PendingTake::Fate::GivenUp,
                                         PendingTake::Fate::Gone};
    for (int i = 0; i < pending.size(); ++i)
        QCOMPARE(pending[i].fate, fates[i]);
    QVERIFY(readMovieLayout(killed).isCompact());
    QCOMPARE(digestOf(notAMovie), notAMovieDigest);
    QCOMPARE(digestOf(tried), triedDigest);
    // Whatever became of them, the takes leave the journal, so a movie that was kept or given up
    // is not tried again at every launch.
    QCOMPARE(journal.takes(), QStringList());
    QVERIFY(!QFile::exists(journal.file()));
}

// A take on a disk without room for its compact copy waits: the launch
// leaves it in the journal as it is, its attempt not counted, and it is
// compacted as soon as the disk has the room.
void TestMovieCompaction::takesWithoutRoomWaitForIt()
{
    // Big enough for the fixture, with its more than 30 MiB of reserved room. The filler then
    // takes what is left, so that the compact copy has no place.
    SmallDisk disk(QStringLiteral("40m"));
    if (!disk.trouble().isEmpty())
        QSKIP(qPrintable(disk.trouble()));
    const QString made = take(QStringLiteral("fixture.mov"), Layout::CrashSafe);
    QVERIFY(!made.isEmpty());
    const QString movie = disk.filePath(QStringLiteral("left without room.mov"));
    QVERIFY(QFile::copy(made, movie));
    QVERIFY(disk.fill(QStringLiteral("filler")));
    const QByteArray digest = digestOf(movie);
    const Packets packets = packetsOf(movie);
    const TakeJournal journal(path(QStringLiteral("journal")));
    QVERIFY(journal.add(movie));

    TakeCompaction compaction;
    compaction.setJournal(journal.file());
    QSignalSpy ended(&compaction, &TakeCompaction::waitEnded);
    compaction.compactTakesLeftByEarlierRuns();
    // The waiting list changes while events are processed, so it is polled. The checks after it
    // are valid only once the take has been put on that list.
    QTRY_COMPARE_WITH_TIMEOUT(compaction.waiting(), QStringList{movie}, 20000);
    QCOMPARE(digestOf(movie), digest);
    QCOMPARE(journal.entries().size(), 1);
    QCOMPARE(journal.entries()[0].take, movie);
    // Waiting for room is no failed attempt. If it counted, a disk that stayed full would soon use
    // up the attempts and the take would be given up.
    QCOMPARE(journal.entries()[0].attempts, 0);
    QCOMPARE(leftoversIn(disk.path()), QStringList());
    // The signal tells the end of a wait, so it must not have come while the disk is still full.
    QVERIFY(ended.isEmpty());

    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    // Nothing tells the program that the filler is gone; it has to notice by itself, and five
    // times kRoomCheckMs leaves time for the check and the compaction.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, TakeCompaction::kRoomCheckMs * 5);
    QCOMPARE(ended.constFirst().at(0).toString(), movie);
    QVERIFY(ended.constFirst().at(1).value<CompactionResult>().compacted());
    QVERIFY(readMovieLayout(movie).isCompact());
    QCOMPARE(packetsOf(movie), packets);
    QCOMPARE(compaction.waiting(), QStringList());
    QCOMPARE(journal.takes(), QStringList());
}

void TestMovieCompaction::finishedTakeLeavesTheJournalOnceCompact()
{
    const QString movie = take(QStringLiteral("finished.mov"), Layout::CrashSafe);
    const QString broken = path(QStringLiteral("broken.mov"));
    QVERIFY(!movie.isEmpty());
    // Cut to 1000 bytes, the copy has lost its media and cannot be compacted.
    QVERIFY(QFile::copy(movie, broken) && QFile::resize(broken, 1000));
    const TakeJournal journal(path(QStringLiteral("journal")));
    QVERIFY(journal.add(movie) && journal.add(broken));

    QVERIFY(compactFinishedTake(movie, journal).compacted());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("broken.mov is kept as it is: ")));
    QVERIFY(!compactFinishedTake(broken, journal).compacted());
    // The next launch tries the one that failed once more.
    QCOMPARE(journal.entries().size(), 1);
    QCOMPARE(journal.entries()[0].take, broken);
    // The failure was counted against the limit on attempts, while the take that succeeded has
    // left the journal.
    QCOMPARE(journal.entries()[0].attempts, 1);
}

// A take through the engine: in the journal while it records; compacted
// before its finish report however it ended, so that what is opened or
// saved is the finished movie; left as written (and in the journal) when it
// finishes while the program exits.
void TestMovieCompaction::recordingsAreCompactedBeforeTheirReport_data()
{
    // An empty optional stands for an ordinary stop. The other rows pass the failure that ended
    // the take, which the report has to carry on.
    QTest::addColumn<std::optional<CaptureFailure>>("stopReason");
    QTest::addColumn<bool>("exiting");
    QTest::addColumn<bool>("compacted");
    const std::optional<CaptureFailure> none;
    QTest::newRow("STOP") << none << false << true;
    QTest::newRow("ended by a lost camera") << std::optional(
        CaptureFailure{CaptureFailure::Kind::DeviceLost, QStringLiteral("the camera was disconnected")})
                                            << false << true;
    QTest::newRow("ended by a stalled disk") << std::optional(
        CaptureFailure{CaptureFailure::Kind::Stalled, QStringLiteral("the recording stopped taking data")})
                                             << false << true;
    QTest::newRow("finished while the program exits") << none << true << false;
}

void TestMovieCompaction::recordingsAreCompactedBeforeTheirReport()
{
    QFETCH(std::optional<CaptureFailure>, stopReason);
    QFETCH(bool, exiting);
    QFETCH(bool, compacted);
    const auto session = testSourceSession(QSize(320, 180));
    QVERIFY(session->isRunning());
    MovieFileOutput *output = session->movieFileOutput();
    const TakeJournal journal(path(QStringLiteral("journal")));
    output->setTakeJournal(journal.file());
    // Has to be set before the take finishes, as it decides whether the compaction runs then or is
    // left to the journal.
    if (exiting)
        output->leaveCompactionToNextLaunch();

    ReportLog log;
    QSignalSpy started(&log, &ReportLog::started);
    QSignalSpy finished(&log, &ReportLog::finished);
    const QString movie = path(QStringLiteral("recorded.mov"));
    bool compactAtReport = false;
    // The layout is read inside the signal, at the moment of the report. Read after the wait
    // below, it could not show whether the compaction came before the report or just after it.
    connect(&log, &ReportLog::finished, this, [&] { compactAtReport = readMovieLayout(movie).isCompact(); });
    output->startRecordingToOutputFileURL(movie, &log);
    QVERIFY(started.wait(10000));
    QCOMPARE(journal.takes(), QStringList{movie});
    // About a second of picture at 30 frames a second, so that the take has real contents when it
    // is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(output->stats().videoFrames >= 30, 10000);
    output->stopRecording(stopReason);
    QVERIFY(finished.wait(20000));

    QVERIFY2(log.last().complete, qPrintable(log.last().error));
    // Kept, and still told why it ended.
    QCOMPARE(log.last().failure, stopReason ? std::optional(stopReason->kind) : std::nullopt);
    // When the program is exiting, the movie is reported as it was written. The next check shows
    // that it then stays in the journal, so a later launch can compact it.
    QCOMPARE(compactAtReport, compacted);
    QCOMPARE(journal.takes(), compacted ? QStringList() : QStringList{movie});
    QVERIFY(isPlayableMovie(movie));
}

int main(int argc, char **argv)
{
    // Tested before QTest sees the arguments, as the option is not one of its own. At least three
    // arguments are required, so the path in argv[2] is there for the child.
    if (argc > 2 && qstrcmp(argv[1], "--compact") == 0)
        return compactInChild(argc, argv);
    QCoreApplication application(argc, argv);
    TestMovieCompaction suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "test_movie_compaction.moc"
