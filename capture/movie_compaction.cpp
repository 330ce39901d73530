#include "capture/movie_compaction.h"

#include "capture/bus_watch.h"
#include "capture/capture_devices.h"
#include "capture/capture_log.h"
#include "capture/gst_handles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// No well-formed movie has this many top-level boxes; a file that seems to
// is damaged, and walking it further would only take time.
constexpr int kMaxTopLevelBoxes = 100000;
// A remux that moves nothing for this long has stalled.
constexpr qint64 kStallMs = 30000;
// The header rewrite holds the header in memory: four hours of index take a
// few tens of megabytes; a header larger than this goes through the remux.
constexpr qint64 kMaxHeaderBytes = 256 * 1024 * 1024;
// What the read and write loop moves at a time where the kernel cannot copy.
constexpr qint64 kCopyBufferBytes = 8 * 1024 * 1024;
// What one copy_file_range call is asked for.
constexpr qint64 kKernelCopyBytes = qint64(1) << 30;

QString boxName(const char type[4])
{
    QString name;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(type[i]);
        name += c >= 0x20 && c < 0x7f ? QChar(c) : QChar(u'?');
    }
    return name;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
}

// The hidden name of a compaction's own file next to the movie; leftovers
// are found by it. Kept short enough for NAME_MAX whatever the movie's name.
QString leftoverPrefix(const QFileInfo &movie)
{
    QByteArray name = QFile::encodeName(movie.fileName());
    if (name.size() > 180) {
        name.truncate(180);
        while (!name.isEmpty() && (static_cast<unsigned char>(name.back()) & 0xc0) == 0x80)
            name.chop(1); // a UTF-8 continuation byte: drop the whole character
        if (!name.isEmpty() && static_cast<unsigned char>(name.back()) >= 0xc0)
            name.chop(1);
    }
    return QLatin1Char('.') + QFile::decodeName(name) + QStringLiteral(".compacting-");
}

// The file a take's path names: a link is followed, so that the movie
// itself is rewritten, next to itself.
QFileInfo movieFile(const QString &path)
{
    const QFileInfo given(path);
    return QFileInfo(given.isSymLink() ? given.canonicalFilePath() : given.absoluteFilePath());
}

// Files of a failed or finished compaction, removed when it ends.
class Leftovers
{
public:
    Leftovers() = default;
    Leftovers(const Leftovers &) = delete;
    Leftovers &operator=(const Leftovers &) = delete;
    ~Leftovers()
    {
        for (const QString &path : std::as_const(m_paths))
            QFile::remove(path);
    }
    void add(const QString &path) { m_paths.append(path); }

private:
    QStringList m_paths;
};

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

// The remux pipeline: filesrc ! qtdemux, and for each of its streams
// queue ! PARSER ! qtmux (faststart) ! filesink.
class Remux
{
public:
    Remux(const QString &source, const QString &target, const QString &faststartFile);
    // Runs to the end of the stream; the error when it did not get there.
    QString run();

private:
    static void padAdded(GstElement *demux, GstPad *pad, gpointer self);
    static void noMorePads(GstElement *demux, gpointer self);
    static GstPadProbeReturn moved(GstPad *, GstPadProbeInfo *, gpointer self);

    QString linkStream(GstPad *pad);
    void fail(GstElement *from, const QString &text);

    ElementHandle m_pipeline;
    GstElement *m_mux = nullptr; // the pipeline's
    QString m_buildError;
    std::atomic<int> m_streams{0};
    std::atomic<quint64> m_buffers{0}; // through the streams and into the file
};

GstElement *makeElement(GstElement *bin, const char *factory)
{
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (element)
        gst_bin_add(GST_BIN_CAST(bin), element); // the bin takes the floating reference
    return element;
}

Remux::Remux(const QString &source, const QString &target, const QString &faststartFile)
{
    m_pipeline = ElementHandle::sink(gst_pipeline_new("compaction"));
    GstElement *pipeline = m_pipeline.get();
    GstElement *file = makeElement(pipeline, "filesrc");
    GstElement *demux = makeElement(pipeline, "qtdemux");
    m_mux = makeElement(pipeline, "qtmux");
    GstElement *sink = makeElement(pipeline, "filesink");
    if (!file || !demux || !m_mux || !sink) {
        m_buildError = QStringLiteral("GStreamer's QuickTime demuxer or muxer is not installed");
        return;
    }
    g_object_set(file, "location", QFile::encodeName(source).constData(), nullptr);
    g_object_set(m_mux, "faststart", TRUE, "faststart-file", QFile::encodeName(faststartFile).constData(), nullptr);
    // The muxer copies its faststart file out in 4 kB pieces: fewer, larger writes.
    g_object_set(sink, "location", QFile::encodeName(target).constData(), "buffer-size", 1024u * 1024, nullptr);
    if (!gst_element_link(file, demux) || !gst_element_link(m_mux, sink)) {
        m_buildError = QStringLiteral("cannot build the pipeline that rewrites the movie");
        return;
    }
    g_signal_connect(demux, "pad-added", G_CALLBACK(padAdded), this);
    g_signal_connect(demux, "no-more-pads", G_CALLBACK(noMorePads), this);
    const PadHandle sinkPad = PadHandle::adopt(gst_element_get_static_pad(sink, "sink"));
    gst_pad_add_probe(sinkPad.get(), GST_PAD_PROBE_TYPE_BUFFER, moved, this, nullptr);
}

GstPadProbeReturn Remux::moved(GstPad *, GstPadProbeInfo *, gpointer self)
{
    ++static_cast<Remux *>(self)->m_buffers;
    return GST_PAD_PROBE_OK;
}

void Remux::fail(GstElement *from, const QString &text)
{
    const ErrorHandle error =
        ErrorHandle::adopt(g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT, text.toUtf8().constData()));
    gst_element_post_message(from, gst_message_new_error(GST_OBJECT_CAST(from), error.get(), nullptr));
}

void Remux::padAdded(GstElement *demux, GstPad *pad, gpointer self)
{
    auto *remux = static_cast<Remux *>(self);
    const QString error = remux->linkStream(pad);
    if (error.isEmpty())
        ++remux->m_streams;
    else
        remux->fail(demux, error);
}

void Remux::noMorePads(GstElement *demux, gpointer self)
{
    auto *remux = static_cast<Remux *>(self);
    if (remux->m_streams == 0)
        remux->fail(demux, QStringLiteral("the movie holds no stream"));
}

// The best-ranked parser for the stream, or null when there is none.
GstElement *parserFor(GstCaps *caps)
{
    const FeatureListHandle parsers = FeatureListHandle::adopt(
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_PARSER, GST_RANK_MARGINAL));
    FeatureListHandle fitting =
        FeatureListHandle::adopt(gst_element_factory_list_filter(parsers.get(), caps, GST_PAD_SINK, FALSE));
    if (!fitting)
        return nullptr;
    GList *sorted = g_list_sort(fitting.release(), gst_plugin_feature_rank_compare_func);
    fitting = FeatureListHandle::adopt(sorted);
    return gst_element_factory_create(GST_ELEMENT_FACTORY(sorted->data), nullptr);
}

QString Remux::linkStream(GstPad *pad)
{
    const CapsHandle caps = CapsHandle::adopt(gst_pad_query_caps(pad, nullptr));
    const StringHandle described = StringHandle::adopt(gst_caps_to_string(caps.get()));
    const QString kind = QString::fromUtf8(described.get()).section(QLatin1Char(','), 0, 0);
    GstElement *pipeline = m_pipeline.get();
    GstElement *queue = makeElement(pipeline, "queue");
    if (!queue)
        return QStringLiteral("GStreamer's queue is not installed");
    // The demuxer hands out the streams in time order, from one thread: a
    // queue for each lets the muxer wait for one while the other flows.
    g_object_set(queue, "max-size-buffers", 0u, "max-size-time", guint64(0), "max-size-bytes", 64u * 1024 * 1024,
                 nullptr);
    GstElement *last = queue;
    if (GstElement *parser = parserFor(caps.get())) {
        gst_bin_add(GST_BIN_CAST(pipeline), parser);
        if (!gst_element_link(queue, parser))
            return QStringLiteral("cannot parse the movie's %1 stream").arg(kind);
        last = parser;
    }
    // Every stream goes into the new file, or none is written.
    if (!gst_element_link(last, m_mux))
        return QStringLiteral("the movie's %1 stream cannot be written into a QuickTime movie").arg(kind);
    const PadHandle queueSink = PadHandle::adopt(gst_element_get_static_pad(queue, "sink"));
    if (gst_pad_link(pad, queueSink.get()) != GST_PAD_LINK_OK)
        return QStringLiteral("cannot read the movie's %1 stream").arg(kind);
    const PadHandle queueSource = PadHandle::adopt(gst_element_get_static_pad(queue, "src"));
    gst_pad_add_probe(queueSource.get(), GST_PAD_PROBE_TYPE_BUFFER, moved, this, nullptr);
    if (last != queue)
        gst_element_sync_state_with_parent(last);
    gst_element_sync_state_with_parent(queue);
    qCDebug(lcCapture, "compaction: stream %s", described.get());
    return {};
}

QString Remux::run()
{
    if (!m_buildError.isEmpty())
        return m_buildError;
    GstElement *pipeline = m_pipeline.get();
    const BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline));
    QString error;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        error = QStringLiteral("cannot start rewriting the movie");
    quint64 seen = 0;
    QElapsedTimer still;
    still.start();
    while (error.isEmpty()) {
        const MessageHandle message = MessageHandle::adopt(
            gst_bus_timed_pop_filtered(bus.get(), GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
        if (!message) {
            if (const quint64 now = m_buffers; now != seen) {
                seen = now;
                still.restart();
            } else if (still.hasExpired(kStallMs)) {
                error = QStringLiteral("rewriting the movie stalled");
            }
            continue;
        }
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS)
            break;
        const MessageText text = errorOf(message.get());
        qCWarning(lcCapture, "compaction: %s (%s)", qUtf8Printable(text.text), qUtf8Printable(text.debug));
        error = text.text.isEmpty() ? QStringLiteral("unknown error") : text.text;
    }
    // Closes the new file; the pads' probes end with the pipeline's streaming.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return error;
}

// A top-level box of a movie file.
struct TopBox {
    char type[4] = {};
    qint64 offset = 0;
    qint64 size = 0;
    qint64 headerSize = 8; // 16 with a 64-bit size
    bool is(const char *name) const { return memcmp(type, name, 4) == 0; }
    bool isPadding() const { return is("free") || is("skip"); }
    qint64 end() const { return offset + size; }
};

struct TopLevel {
    QString error; // as MovieLayout::error, for the boxes alone
    qint64 fileSize = 0;
    QList<TopBox> boxes;
};

// The file's top-level boxes, each checked to lie within the file.
TopLevel readTopLevel(QFile &file)
{
    TopLevel top;
    const qint64 end = file.size();
    top.fileSize = end;
    qint64 offset = 0;
    for (int count = 0; offset < end; ++count) {
        if (count == kMaxTopLevelBoxes) {
            top.error = QStringLiteral("more than %1 boxes").arg(kMaxTopLevelBoxes);
            return top;
        }
        uchar header[16];
        if (end - offset < 8 || !file.seek(offset) || file.read(reinterpret_cast<char *>(header), 8) != 8) {
            top.error = QStringLiteral("%1 stray bytes at its end").arg(end - offset);
            return top;
        }
        TopBox box;
        memcpy(box.type, header + 4, 4);
        box.offset = offset;
        qint64 size = qFromBigEndian<quint32>(header);
        if (size == 1) { // a 64-bit size follows the type
            box.headerSize = 16;
            if (end - offset < 16 || file.read(reinterpret_cast<char *>(header + 8), 8) != 8) {
                top.error = QStringLiteral("box '%1' at byte %2 is cut short").arg(boxName(box.type)).arg(offset);
                return top;
            }
            const quint64 large = qFromBigEndian<quint64>(header + 8);
            size = large > quint64(end) ? end + 1 : qint64(large); // past the end either way
        } else if (size == 0) {                                    // the last box, up to the end of the file
            size = end - offset;
        }
        if (size < box.headerSize) {
            top.error = QStringLiteral("box '%1' at byte %2 has an impossible size").arg(boxName(box.type)).arg(offset);
            return top;
        }
        if (size > end - offset) {
            top.error =
                QStringLiteral("box '%1' at byte %2 runs past the end of the file").arg(boxName(box.type)).arg(offset);
            return top;
        }
        box.size = size;
        top.boxes.append(box);
        offset += size;
    }
    return top;
}

// What the header rewrite makes of a movie.
enum class Verdict {
    Rewritable,
    // A layout it leaves to the remux, which writes the packets that
    // GStreamer's demuxer reads, wherever they lie, into a new movie.
    Remux,
    // A movie that neither can rewrite faithfully: it is left as it is.
    Refused,
};

struct Finding {
    Verdict verdict = Verdict::Rewritable;
    QString why;
    bool ok() const { return verdict == Verdict::Rewritable; }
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

// A piece of the rewritten movie: bytes of the original, or its own.
struct Piece {
    qint64 from = -1; // where its bytes are in the original; -1: in bytes
    qint64 length = 0;
    QByteArray bytes;
};

struct HeaderRewrite {
    Finding finding;
    QList<Piece> pieces; // the new file, in order
    qint64 size = 0;     // of the new file
    int tables = 0;      // chunk offset tables moved
};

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

CompactionResult failed(qint64 size, const QString &error)
{
    CompactionResult result;
    result.sizeBefore = result.sizeAfter = size;
    result.error = error;
    return result;
}

} // namespace

bool MovieLayout::isCompact() const
{
    return isValid() && moovOffset >= 0 && moovOffset < mdatOffset && paddingBytes < kPaddingWorthGivingBack;
}

MovieLayout readMovieLayout(const QString &path)
{
    MovieLayout layout;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        layout.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return layout;
    }
    const TopLevel top = readTopLevel(file);
    layout.fileSize = top.fileSize;
    layout.error = top.error;
    for (const TopBox &box : top.boxes) {
        if (box.is("moov") && layout.moovOffset < 0)
            layout.moovOffset = box.offset;
        else if (box.is("mdat") && layout.mdatOffset < 0)
            layout.mdatOffset = box.offset;
        else if (box.isPadding())
            layout.paddingBytes += box.size;
    }
    if (layout.error.isEmpty() && (layout.moovOffset < 0 || layout.mdatOffset < 0))
        layout.error = layout.moovOffset < 0 ? QStringLiteral("no movie header (moov box)")
                                             : QStringLiteral("no media data (mdat box)");
    return layout;
}

bool syncToDisk(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

int removeCompactionLeftovers(const QString &path)
{
    const QFileInfo movie = movieFile(path);
    QDir folder = movie.absoluteDir();
    const QString prefix = leftoverPrefix(movie);
    int removed = 0;
    // Compared as text: a movie's name may hold wildcard characters.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.startsWith(prefix) && folder.remove(name)) {
            qCInfo(lcCapture, "removed %s, left by an interrupted compaction", qUtf8Printable(folder.filePath(name)));
            ++removed;
        }
    }
    return removed;
}

CompactionResult compactMovie(const QString &path)
{
    const QFileInfo movie = movieFile(path);
    if (!movie.isFile())
        return failed(0, QStringLiteral("%1 does not exist").arg(path));

    const MovieLayout layout = readMovieLayout(movie.filePath());
    if (!layout.isValid())
        return failed(movie.size(),
                      QStringLiteral("%1 is not a QuickTime movie or is damaged: %2").arg(path, layout.error));
    if (layout.isCompact()) {
        CompactionResult result;
        result.outcome = CompactionResult::Outcome::AlreadyCompact;
        result.sizeBefore = result.sizeAfter = layout.fileSize;
        return result;
    }

    // The header rewrite where it can; the remux for the layouts it leaves.
    HeaderRewrite rewrite;
    {
        QFile file(movie.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return failed(layout.fileSize, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        rewrite = planHeaderRewrite(file, readTopLevel(file));
    }
    if (rewrite.finding.verdict == Verdict::Refused)
        return failed(layout.fileSize, QStringLiteral("cannot compact %1: %2").arg(path, rewrite.finding.why));
    const bool remux = rewrite.finding.verdict == Verdict::Remux;
    if (remux) {
        ensureGstreamer();
        qCInfo(lcCapture, "compacting %s through a remux: %s", qUtf8Printable(path),
               qUtf8Printable(rewrite.finding.why));
    }

    // The header rewrite writes the compact movie once; the muxer holds the
    // media in its faststart file while it writes the new movie: twice the
    // media at the peak.
    const QString folder = movie.absolutePath();
    const qint64 needed = remux ? 2 * (layout.fileSize - layout.paddingBytes) : rewrite.size;
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && available < needed)
        return failed(layout.fileSize, QStringLiteral("not enough free space in %1 to compact %2: it needs %3, %4 are "
                                                      "free")
                                           .arg(folder, movie.fileName(), megabytes(needed), megabytes(available)));

    QTemporaryFile temporary(QDir(folder).filePath(leftoverPrefix(movie) + QStringLiteral("XXXXXX")));
    if (!temporary.open())
        return failed(layout.fileSize, QStringLiteral("cannot write in %1: %2").arg(folder, temporary.errorString()));
    temporary.setAutoRemove(false);
    const QString target = temporary.fileName();
    const QString faststartFile = target + QStringLiteral(".faststart");
    temporary.close();
    Leftovers leftovers;
    leftovers.add(target);
    if (remux)
        leftovers.add(faststartFile);

    QElapsedTimer timer;
    timer.start();
    const QString error = remux ? Remux(movie.filePath(), target, faststartFile).run()
                                : writeRewrite(movie.filePath(), target, rewrite,
                                               !qEnvironmentVariableIsSet("VELLICUE_COMPACTION_BUFFERED_COPY"));
    if (!error.isEmpty())
        return failed(layout.fileSize, QStringLiteral("cannot compact %1: %2").arg(path, error));

    const qint64 writeMs = timer.elapsed();
    const MovieLayout written = readMovieLayout(target);
    QString wrong;
    if (!written.isCompact())
        wrong = written.isValid() ? QStringLiteral("its header is not first") : written.error;
    else if (!remux)
        wrong = checkRewritten(target, rewrite.size);
    if (!wrong.isEmpty())
        return failed(
            layout.fileSize,
            QStringLiteral("cannot compact %1: the rewritten movie is not as it should be (%2)").arg(path, wrong));
    // Kept as the user had it: who may read it, and when it was recorded.
    QFile rewritten(target);
    if (!rewritten.setPermissions(QFile(movie.filePath()).permissions()) || !rewritten.open(QIODevice::ReadWrite)
        || !rewritten.setFileTime(movie.lastModified(), QFileDevice::FileModificationTime)
        || ::fsync(rewritten.handle()) != 0) {
        return failed(layout.fileSize,
                      QStringLiteral("cannot compact %1: the rewritten movie cannot be put on disk").arg(path));
    }
    const qint64 flushMs = timer.elapsed() - writeMs;
    rewritten.close();
    if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(movie.filePath()).constData()) != 0)
        return failed(layout.fileSize, QStringLiteral("cannot compact %1: %2").arg(path, qt_error_string(errno)));
    syncToDisk(folder);

    CompactionResult result;
    result.outcome = CompactionResult::Outcome::Compacted;
    result.method = remux ? CompactionResult::Method::Remux : CompactionResult::Method::HeaderRewrite;
    result.sizeBefore = layout.fileSize;
    result.sizeAfter = written.fileSize;
    const QString how = remux ? QStringLiteral("a remux")
                              : QStringLiteral("a header rewrite (%1 chunk offset tables moved)").arg(rewrite.tables);
    qCInfo(lcCapture, "compacted %s from %s to %s in %.1f s (%.1f s of them putting it on disk) by %s",
           qUtf8Printable(path), qUtf8Printable(megabytes(layout.fileSize)),
           qUtf8Printable(megabytes(written.fileSize)), double(timer.elapsed()) / 1000, double(flushMs) / 1000,
           qUtf8Printable(how));
    return result;
}
