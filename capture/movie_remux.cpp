/*
 * Builds the fixed ends of a pipeline at construction and joins them while it runs, as the demuxer
 * announces each stream. The announcements come on a streaming thread, while run() blocks on the
 * bus in the caller's. The two sides share only atomic counters and the bus: a failed link is
 * posted there as an error message, so run() meets it just as it meets an element's own. The count
 * of moved buffers is how run() tells a slow movie from a stalled one.
 */
#include "capture/movie_remux.h"

#include "capture/bus_watch.h"
#include "capture/capture_log.h"
#include "capture/gst_handles.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>

namespace {

// A remux that moves nothing for this long has stalled.
constexpr qint64 kStallMs = 30000;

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
    // Elements already made belong to the bin and go with it. The constructor can't return an
    // error, so the text waits in m_buildError and run() hands it back before starting anything.
    if (!file || !demux || !m_mux || !sink) {
        m_buildError = QStringLiteral("GStreamer's QuickTime demuxer or muxer is not installed");
        return;
    }
    g_object_set(file, "location", QFile::encodeName(source).constData(), nullptr);
    g_object_set(m_mux, "faststart", TRUE, "faststart-file", QFile::encodeName(faststartFile).constData(), nullptr);
    // The muxer copies its faststart file out in 4 kB pieces: fewer, larger writes.
    g_object_set(sink, "location", QFile::encodeName(target).constData(), "buffer-size", 1024u * 1024, nullptr);
    // Demuxer and muxer stay unlinked here: qtdemux has no source pads until it has read the
    // movie's header.
    if (!gst_element_link(file, demux) || !gst_element_link(m_mux, sink)) {
        m_buildError = QStringLiteral("cannot build the pipeline that rewrites the movie");
        return;
    }
    g_signal_connect(demux, "pad-added", G_CALLBACK(padAdded), this);
    g_signal_connect(demux, "no-more-pads", G_CALLBACK(noMorePads), this);
    // With faststart the media reaches the sink only at the end, copied from the muxer's temporary
    // file, when the queues have nothing left to pass. Without this probe a long copy would count
    // as a stall.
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
    // The message takes its own copy of the error, so the handle still frees this one.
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
    // Only streams linked in full are counted. If the sole stream failed to link, this posts a
    // second error, but run() stops at the first, which names the real cause.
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
    // An empty GList is a null pointer. The caller then links the queue straight to the muxer.
    if (!fitting)
        return nullptr;
    // Sorting can change the list's head, so the handle gives up the old pointer and adopts the
    // new one. The comparison puts the highest rank first.
    GList *sorted = g_list_sort(fitting.release(), gst_plugin_feature_rank_compare_func);
    fitting = FeatureListHandle::adopt(sorted);
    return gst_element_factory_create(GST_ELEMENT_FACTORY(sorted->data), nullptr);
}

QString Remux::linkStream(GstPad *pad)
{
    const CapsHandle caps = CapsHandle::adopt(gst_pad_query_caps(pad, nullptr));
    const StringHandle described = StringHandle::adopt(gst_caps_to_string(caps.get()));
    // Keeps the media type for error texts: "video/x-h264, width=1280" becomes "video/x-h264".
    const QString kind = QString::fromUtf8(described.get()).section(QLatin1Char(','), 0, 0);
    GstElement *pipeline = m_pipeline.get();
    GstElement *queue = makeElement(pipeline, "queue");
    if (!queue)
        return QStringLiteral("GStreamer's queue is not installed");
    // The demuxer hands out the streams in time order, from one thread: a
    // queue for each lets the muxer wait for one while the other flows.
    g_object_set(queue, "max-size-buffers", 0u, "max-size-time", guint64(0), "max-size-bytes", 64u * 1024 * 1024,
                 nullptr);
    // The end of the chain so far: the queue, or the parser once one is linked behind it.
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
    // The demuxer's pad is joined last, when the way to the muxer is complete.
    const PadHandle queueSink = PadHandle::adopt(gst_element_get_static_pad(queue, "sink"));
    if (gst_pad_link(pad, queueSink.get()) != GST_PAD_LINK_OK)
        return QStringLiteral("cannot read the movie's %1 stream").arg(kind);
    const PadHandle queueSource = PadHandle::adopt(gst_element_get_static_pad(queue, "src"));
    gst_pad_add_probe(queueSource.get(), GST_PAD_PROBE_TYPE_BUFFER, moved, this, nullptr);
    // Elements added to a running pipeline don't follow its state by themselves. The parser goes
    // before the queue, so that it is ready when the queue starts pushing.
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
        // Waits at most a second, so that progress is looked at even when no message comes.
        const MessageHandle message = MessageHandle::adopt(
            gst_bus_timed_pop_filtered(bus.get(), GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
        if (!message) {
            // The clock restarts when a poll notices movement, not at the buffer itself: with the
            // last buffer at 4.2 s, the poll at 5 s restarts it and the stall is reported at about
            // 35 s.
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
        // An empty string means success to the caller, so an error without text gets one.
        error = text.text.isEmpty() ? QStringLiteral("unknown error") : text.text;
    }
    // Closes the new file; the pads' probes end with the pipeline's streaming.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return error;
}

} // namespace

// Blocks until the remux ends or stalls, so it suits a worker thread. GStreamer must be
// initialised beforehand, as nothing here does it.
QString remuxMovie(const QString &source, const QString &target, const QString &faststartFile)
{
    return Remux(source, target, faststartFile).run();
}
