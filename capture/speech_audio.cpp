/*
 * Turns sound into 16 kHz mono 16-bit samples and passes them to a caller's function, from a
 * pipeline the caller owns or from a file. addSpeechAudioChain() builds the converting elements,
 * which end in an appsink that calls handOver() for new samples. decodeSpeechAudio() puts a file
 * source and a decodebin in front of the same chain and waits on the bus for the end, an error or
 * a stall. decodebin creates its pads only once it has examined the data, so linkSound() joins the
 * two halves while the pipeline is already starting. The waiting thread and the streaming threads
 * share a sample count and a linked flag, both atomic.
 */
#include "capture/speech_audio.h"

#include "capture/capture_devices.h"
#include "capture/gst_handles.h"

#include <gst/app/gstappsink.h>

#include <atomic>

namespace {

// handOver() casts the bytes straight to qint16 and counts one sample for every two bytes, so
// format and channel count cannot change here alone. One second is 16000 samples, or 32000 bytes.
constexpr char kSpeechCaps[] = "audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved";

// On the streaming thread.
GstFlowReturn handOver(GstAppSink *appsink, gpointer data)
{
    // The pull gives null once the appsink has ended or is stopped. The samples are valid only
    // while the mapping below lives, that is during the sink's call, so a sink must copy what it
    // wants to keep.
    const SampleHandle sample = SampleHandle::adopt(gst_app_sink_pull_sample(appsink));
    if (!sample)
        return GST_FLOW_EOS;
    const BufferMapping mapping(gst_sample_get_buffer(sample.get()));
    // A buffer too short for one sample is passed over without ending the stream. The division
    // drops an odd last byte: 3200 bytes give 1600 samples, a tenth of a second.
    if (mapping.isMapped() && mapping.size() >= sizeof(qint16))
        (*static_cast<SpeechSampleSink *>(data))(reinterpret_cast<const qint16 *>(mapping.data()),
                                                 qsizetype(mapping.size() / sizeof(qint16)));
    return GST_FLOW_OK;
}

// The appsink calls this when it lets go of its callbacks, which frees the heap copy made in
// addSpeechAudioChain().
void deleteSink(gpointer data)
{
    delete static_cast<SpeechSampleSink *>(data);
}

struct Decoding {
    GstElement *chain = nullptr;
    std::atomic<bool> linked{false}; // set on the streaming thread
};

// decodebin's first sound stream goes to the chain; other streams stay unlinked.
void linkSound(GstElement *, GstPad *pad, gpointer data)
{
    auto *decoding = static_cast<Decoding *>(data);
    // A new pad may have no negotiated caps yet; the query then tells what it could carry, and the
    // first structure decides.
    CapsHandle caps = CapsHandle::adopt(gst_pad_get_current_caps(pad));
    if (!caps)
        caps = CapsHandle::adopt(gst_pad_query_caps(pad, nullptr));
    const GstStructure *structure =
        caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    if (decoding->linked || !structure || !g_str_has_prefix(gst_structure_get_name(structure), "audio/"))
        return;
    const PadHandle input = PadHandle::adopt(gst_element_get_static_pad(decoding->chain, "sink"));
    // A failed link leaves the flag false, so a later sound pad still gets its turn.
    decoding->linked = gst_pad_link(pad, input.get()) == GST_PAD_LINK_OK;
}

} // namespace

GstElement *addSpeechAudioChain(GstElement *pipeline, SpeechSampleSink sink, QString *error)
{
    ensureGstreamer();
    // Held here until the bin holds them; nothing is left behind on a failure.
    const ElementHandle convert = ElementHandle::sink(gst_element_factory_make("audioconvert", nullptr));
    const ElementHandle resample = ElementHandle::sink(gst_element_factory_make("audioresample", nullptr));
    const ElementHandle format = ElementHandle::sink(gst_element_factory_make("capsfilter", nullptr));
    const ElementHandle appsink = ElementHandle::sink(gst_element_factory_make("appsink", nullptr));
    if (!convert || !resample || !format || !appsink) {
        if (error)
            *error = QStringLiteral("the GStreamer elements audioconvert, audioresample and appsink are needed to "
                                    "hear the speaker");
        return nullptr;
    }
    const CapsHandle caps = CapsHandle::adopt(gst_caps_from_string(kSpeechCaps));
    // The fixed caps make the two converters before the filter deliver this format whatever raw
    // audio comes in.
    g_object_set(format.get(), "caps", caps.get(), nullptr);
    // Every buffer as soon as it is there, also when a file decodes faster than it plays.
    g_object_set(appsink.get(), "sync", FALSE, "async", FALSE, "emit-signals", FALSE, nullptr);
    gst_bin_add_many(GST_BIN_CAST(pipeline), convert.get(), resample.get(), format.get(), appsink.get(), nullptr);
    if (!gst_element_link_many(convert.get(), resample.get(), format.get(), appsink.get(), nullptr)) {
        if (error)
            *error = QStringLiteral("cannot convert the sound to 16 kHz mono for the speech recogniser");
        return nullptr;
    }
    // Zeroed, so the callbacks not set here are null and the appsink skips them. The sink moves to
    // the heap because the appsink keeps the pointer after this function has returned.
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &handOver;
    gst_app_sink_set_callbacks(GST_APP_SINK_CAST(appsink.get()), &callbacks, new SpeechSampleSink(std::move(sink)),
                               &deleteSink);
    return convert.get(); // held by the pipeline from here on
}

// Blocks the caller until decoding is over, while the sink runs on a streaming thread. False can
// follow samples already handed over, as when an error comes halfway through the file.
bool decodeSpeechAudio(const QString &path, const std::function<void(const qint16 *, qsizetype)> &sink, QString *error)
{
    ensureGstreamer();
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("cannot read the sound of %1: %2").arg(path, reason);
        return false;
    };
    const ElementHandle pipeline = ElementHandle::sink(gst_pipeline_new("speech-audio"));
    const ElementHandle source = ElementHandle::sink(gst_element_factory_make("filesrc", nullptr));
    const ElementHandle decoder = ElementHandle::sink(gst_element_factory_make("decodebin", nullptr));
    if (!source || !decoder)
        return fail(QStringLiteral("the GStreamer elements filesrc and decodebin are not installed"));
    // The path is a property, never part of a pipeline description.
    g_object_set(source.get(), "location", path.toLocal8Bit().constData(), nullptr);
    gst_bin_add_many(GST_BIN_CAST(pipeline.get()), source.get(), decoder.get(), nullptr);
    QString chainError;
    Decoding decoding;
    std::atomic<qint64> handed{0};
    // The lambda holds references to locals, which works because the pipeline is stopped before
    // this function returns. The count rises after the sink returns, so a long call of the sink
    // looks like silence to the stall check.
    decoding.chain = addSpeechAudioChain(
        pipeline.get(),
        [&sink, &handed](const qint16 *samples, qsizetype count) {
            sink(samples, count);
            handed += count;
        },
        &chainError);
    if (!decoding.chain)
        return fail(chainError);
    if (!gst_element_link(source.get(), decoder.get()))
        return fail(QStringLiteral("cannot link the file to the decoder"));
    // Connected before the pipeline starts, or the pad could appear with nobody listening.
    g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(&linkSound), &decoding);

    const BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline.get()));
    QString reason;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        reason = QStringLiteral("the file cannot be played");
    // A decoding that neither ends nor hands over sound for this long has
    // stalled; it is given up rather than waited for.
    constexpr GstClockTime kStalled = 10 * GST_SECOND;
    // Starts at -1, which no count equals, so the first timeout only takes a reading. With nothing
    // handed over, 0 is noted after 10 seconds and found again after 20, which is a stall; 160000
    // and then 320000 samples would go on.
    qint64 handedBefore = -1;
    while (reason.isEmpty()) {
        const MessageHandle message = MessageHandle::adopt(
            gst_bus_timed_pop_filtered(bus.get(), kStalled, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        if (!message) {
            if (handed == handedBefore) {
                reason = QStringLiteral("the decoding stalled");
                break;
            }
            handedBefore = handed;
            continue;
        }
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS)
            break;
        ErrorHandle gerror;
        // The filter lets through only end and error messages, so this one is an error.
        gst_message_parse_error(message.get(), gerror.out(), nullptr);
        reason = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("decoding failed");
    }
    // Stopping the pipeline ends its streaming threads, which use decoding, handed and sink; it
    // must come before those go out of scope.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (reason.isEmpty() && !decoding.linked)
        reason = QStringLiteral("it holds no sound");
    return reason.isEmpty() || fail(reason);
}
