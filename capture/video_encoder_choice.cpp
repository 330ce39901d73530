#include "capture/video_encoder_choice.h"

#include "capture/capture_log.h"
#include "capture/required_elements.h"

#include <QElapsedTimer>
#include <gst/app/gstappsrc.h>

#include <atomic>

namespace {

// x264 must encode this much faster than the camera delivers: the recording
// also converts, encodes the sound and writes, and the preview runs beside it.
constexpr double kX264Headroom = 1.25;
// A hardware encoder that has not answered by then does not work.
constexpr qint64 kHardwareTrialMs = 5000;
constexpr double kAssumedFramesPerSecond = 30;
// How long an encoder is given beyond what its rate allows for the frames.
constexpr qint64 kStartAllowanceMs = 250;
// Frames encoded in a trial: the sampled frames again in turn when fewer.
constexpr size_t kTrialFrames = 45;

// The encoder's output as it arrives at the sink, timed from the first
// frame in: what the encoder takes to set itself up counts, as it does at
// the start of every take.
struct EncodedFrames {
    std::atomic<size_t> count{0};
    std::atomic<qint64> lastNs{0};
    QElapsedTimer clock;

    void add()
    {
        count.fetch_add(1);
        lastNs = clock.nsecsElapsed();
    }
    double framesPerSecond() const { return double(count) * 1e9 / double(std::max<qint64>(lastNs, 1)); }
};

// Sets a property when the element has it: hardware encoders name their
// key-frame distance differently.
void setIfPresent(GstElement *element, const char *property, const char *value)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property))
        gst_util_set_object_arg(G_OBJECT(element), property, value);
}

GstClockTime frameDurationOf(GstCaps *caps)
{
    int numerator = 0, denominator = 0;
    if (caps && gst_caps_get_size(caps) > 0
        && gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &numerator, &denominator)
        && numerator > 0 && denominator > 0)
        return gst_util_uint64_scale_int(GST_SECOND, denominator, numerator);
    return GstClockTime(GST_SECOND / kAssumedFramesPerSecond);
}

} // namespace

QString VideoEncoder::pipelineFragment() const
{
    // Every encoder is asked for the High profile: left to negotiate, x264
    // settles on a costlier one when the camera's format allows.
    const QString encoder = isHardware() ? QStringLiteral("%1 name=encoder").arg(factory)
                                         : QStringLiteral("x264enc name=encoder speed-preset=%1 key-int-max=60 "
                                                          "rc-lookahead=5 sync-lookahead=0")
                                               .arg(preset);
    return encoder + QStringLiteral(" ! video/x-h264,profile=high ! h264parse");
}

QString VideoEncoder::displayName() const
{
    return isHardware() ? factory : QStringLiteral("x264 %1").arg(preset);
}

std::optional<VideoEncoder> fasterEncoder(const VideoEncoder &encoder)
{
    if (encoder.isHardware())
        return std::nullopt;
    const qsizetype index = kX264Presets.indexOf(encoder.preset);
    if (index < 0 || index + 1 >= kX264Presets.size())
        return std::nullopt;
    VideoEncoder faster = encoder;
    faster.preset = kX264Presets.at(index + 1);
    return faster;
}

guint bitrateFor(int width, int height)
{
    const qint64 pixels = qint64(width) * height;
    if (pixels >= 1920 * 1080)
        return 10000;
    if (pixels >= 1280 * 720)
        return 6000;
    return 3000;
}

void configureEncoder(GstElement *encoder, int width, int height)
{
    g_object_set(encoder, "bitrate", bitrateFor(width, height), nullptr);
    setIfPresent(encoder, "key-int-max", "60");     // vah264enc
    setIfPresent(encoder, "keyframe-period", "60"); // vaapih264enc
}

EncodingRate encodingRate(const VideoEncoder &encoder, const std::vector<SampleHandle> &frames, double atLeast)
{
    if (frames.empty() || !isElementInstalled(encoder.factory.toLatin1().constData()))
        return {};
    GstCaps *caps = gst_sample_get_caps(frames.front().get());
    if (!caps || gst_caps_get_size(caps) == 0)
        return {};
    const QString description =
        QStringLiteral("appsrc name=source format=time ! videoconvert ! %1 ! fakesink name=sink sync=false async=false")
            .arg(encoder.pipelineFragment());
    ErrorHandle parseError;
    const ElementHandle pipeline =
        ElementHandle::sink(gst_parse_launch(description.toUtf8().constData(), parseError.out()));
    if (!pipeline || parseError)
        return {};
    const auto element = [bin = GST_BIN_CAST(pipeline.get())](const char *name) {
        return ElementHandle::adopt(gst_bin_get_by_name(bin, name));
    };
    const ElementHandle source = element("source");
    int width = 0, height = 0;
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &width);
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "height", &height);
    configureEncoder(element("encoder").get(), width, height);
    gst_app_src_set_caps(GST_APP_SRC(source.get()), caps);

    // Frames that come out of the encoder, and when the first and the last did.
    auto output = std::make_shared<EncodedFrames>();
    const PadHandle sinkPad = PadHandle::adopt(gst_element_get_static_pad(element("sink").get(), "sink"));
    gst_pad_add_probe(
        sinkPad.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            static_cast<std::shared_ptr<EncodedFrames> *>(data)->get()->add();
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<EncodedFrames>(output),
        [](gpointer data) { delete static_cast<std::shared_ptr<EncodedFrames> *>(data); });

    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        return {};
    }
    const GstClockTime frameDuration = frameDurationOf(caps);
    const size_t trialFrames = std::max(frames.size(), kTrialFrames);
    output->clock.start();
    for (size_t i = 0; i < trialFrames; ++i) {
        // Shares the memory; the frames again in turn when there are few.
        GstBuffer *copy = gst_buffer_copy(gst_sample_get_buffer(frames[i % frames.size()].get()));
        GST_BUFFER_PTS(copy) = i * frameDuration;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(copy) = frameDuration;
        gst_app_src_push_buffer(GST_APP_SRC(source.get()), copy); // takes the buffer
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source.get()));

    // Past this, the encoder cannot reach the rate asked for.
    const qint64 limitMs =
        atLeast > 0 ? kStartAllowanceMs + qint64(1000.0 * double(trialFrames) / atLeast) : kHardwareTrialMs;
    const BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline.get()));
    const MessageHandle end = MessageHandle::adopt(gst_bus_timed_pop_filtered(
        bus.get(), GstClockTime(limitMs) * GST_MSECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);

    if (!end) // too slow, unless it never started
        return {output->count > 0 || atLeast > 0, false, 0};
    if (GST_MESSAGE_TYPE(end.get()) == GST_MESSAGE_ERROR || output->count < trialFrames)
        return {};
    return {true, true, output->framesPerSecond()};
}

EncoderChoice chooseVideoEncoder(const std::vector<SampleHandle> &frames, double framesPerSecond,
                                 const QStringList &hardware)
{
    const double needed = framesPerSecond > 0 ? framesPerSecond : kAssumedFramesPerSecond;
    QStringList figures;
    const auto figure = [](const QString &name, const EncodingRate &rate, double wanted) {
        if (!rate.works)
            return QStringLiteral("%1 fails").arg(name);
        if (!rate.finished)
            return QStringLiteral("%1 under %2 frames/s").arg(name).arg(wanted, 0, 'f', 1);
        return QStringLiteral("%1 %2 frames/s").arg(name).arg(rate.framesPerSecond, 0, 'f', 1);
    };
    for (const QString &factory : hardware) {
        if (!isElementInstalled(factory.toLatin1().constData()))
            continue;
        const VideoEncoder candidate{factory, {}};
        const EncodingRate rate = encodingRate(candidate, frames);
        figures << figure(factory, rate, needed);
        if (rate.reaches(needed))
            return {candidate, figures.join(QStringLiteral(", "))};
    }
    const double wanted = needed * kX264Headroom;
    bool anyWorks = false;
    for (const QString &preset : kX264Presets) {
        const VideoEncoder candidate{QStringLiteral("x264enc"), preset};
        const EncodingRate rate = encodingRate(candidate, frames, wanted);
        figures << figure(candidate.displayName(), rate, wanted);
        anyWorks = anyWorks || rate.works;
        if (rate.reaches(wanted))
            return {candidate, figures.join(QStringLiteral(", "))};
    }
    const QString reason =
        figures.join(QStringLiteral(", ")) + QStringLiteral("; %1 frames/s wanted").arg(wanted, 0, 'f', 1);
    // When x264 fails on these frames the recording says why; the default
    // is as good as any for that.
    return {anyWorks ? VideoEncoder{QStringLiteral("x264enc"), kX264Presets.last()} : VideoEncoder{}, reason};
}
