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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// No well-formed movie has this many top-level boxes; a file that seems to
// is damaged, and walking it further would only take time.
constexpr int kMaxTopLevelBoxes = 100000;
// A remux that moves nothing for this long has stalled.
constexpr qint64 kStallMs = 30000;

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
    const qint64 end = file.size();
    layout.fileSize = end;
    qint64 offset = 0;
    for (int count = 0; offset < end; ++count) {
        if (count == kMaxTopLevelBoxes) {
            layout.error = QStringLiteral("more than %1 boxes").arg(kMaxTopLevelBoxes);
            return layout;
        }
        uchar header[16];
        if (end - offset < 8 || !file.seek(offset) || file.read(reinterpret_cast<char *>(header), 8) != 8) {
            layout.error = QStringLiteral("%1 stray bytes at its end").arg(end - offset);
            return layout;
        }
        const char *type = reinterpret_cast<const char *>(header + 4);
        qint64 size = qFromBigEndian<quint32>(header);
        qint64 headerSize = 8;
        if (size == 1) { // a 64-bit size follows the type
            headerSize = 16;
            if (end - offset < 16 || file.read(reinterpret_cast<char *>(header + 8), 8) != 8) {
                layout.error = QStringLiteral("box '%1' at byte %2 is cut short").arg(boxName(type)).arg(offset);
                return layout;
            }
            const quint64 large = qFromBigEndian<quint64>(header + 8);
            size = large > quint64(end) ? end + 1 : qint64(large); // past the end either way
        } else if (size == 0) {                                    // the last box, up to the end of the file
            size = end - offset;
        }
        if (size < headerSize) {
            layout.error = QStringLiteral("box '%1' at byte %2 has an impossible size").arg(boxName(type)).arg(offset);
            return layout;
        }
        if (size > end - offset) {
            layout.error =
                QStringLiteral("box '%1' at byte %2 runs past the end of the file").arg(boxName(type)).arg(offset);
            return layout;
        }
        if (memcmp(type, "moov", 4) == 0 && layout.moovOffset < 0)
            layout.moovOffset = offset;
        else if (memcmp(type, "mdat", 4) == 0 && layout.mdatOffset < 0)
            layout.mdatOffset = offset;
        else if (memcmp(type, "free", 4) == 0 || memcmp(type, "skip", 4) == 0)
            layout.paddingBytes += size;
        offset += size;
    }
    if (layout.moovOffset < 0 || layout.mdatOffset < 0)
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
    ensureGstreamer();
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

    // The muxer holds the media in its faststart file while the new movie
    // is written: twice the media at the peak.
    const QString folder = movie.absolutePath();
    const qint64 needed = 2 * (layout.fileSize - layout.paddingBytes);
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
    leftovers.add(faststartFile);

    QElapsedTimer timer;
    timer.start();
    if (const QString error = Remux(movie.filePath(), target, faststartFile).run(); !error.isEmpty())
        return failed(layout.fileSize, QStringLiteral("cannot compact %1: %2").arg(path, error));

    const qint64 remuxMs = timer.elapsed();
    const MovieLayout written = readMovieLayout(target);
    if (!written.isCompact())
        return failed(layout.fileSize,
                      QStringLiteral("cannot compact %1: the rewritten movie is not as it should be "
                                     "(%2)")
                          .arg(path, written.isValid() ? QStringLiteral("its header is not first") : written.error));
    // Kept as the user had it: who may read it, and when it was recorded.
    QFile rewritten(target);
    if (!rewritten.setPermissions(QFile(movie.filePath()).permissions()) || !rewritten.open(QIODevice::ReadWrite)
        || !rewritten.setFileTime(movie.lastModified(), QFileDevice::FileModificationTime)
        || ::fsync(rewritten.handle()) != 0) {
        return failed(layout.fileSize,
                      QStringLiteral("cannot compact %1: the rewritten movie cannot be put on disk").arg(path));
    }
    const qint64 flushMs = timer.elapsed() - remuxMs;
    rewritten.close();
    if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(movie.filePath()).constData()) != 0)
        return failed(layout.fileSize, QStringLiteral("cannot compact %1: %2").arg(path, qt_error_string(errno)));
    syncToDisk(folder);

    CompactionResult result;
    result.outcome = CompactionResult::Outcome::Compacted;
    result.sizeBefore = layout.fileSize;
    result.sizeAfter = written.fileSize;
    qCInfo(lcCapture, "compacted %s from %s to %s in %.1f s (%.1f s of them putting it on disk)", qUtf8Printable(path),
           qUtf8Printable(megabytes(layout.fileSize)), qUtf8Printable(megabytes(written.fileSize)),
           double(timer.elapsed()) / 1000, double(flushMs) / 1000);
    return result;
}
