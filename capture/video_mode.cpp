/*
 * Picks one camera mode out of the caps a source offers and writes a mode back as a caps string.
 * chooseVideoMode walks the offered structures, expands the width, height and framerate fields
 * into a few candidate values through sizes and rates, and keeps the best combination seen so far
 * under a fixed ranking. The expanding functions may return values that cannot be used; the loops
 * in chooseVideoMode drop those before ranking. Nothing is kept between calls.
 */
#include "capture/video_mode.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

struct Rate {
    int numerator = 0;
    int denominator = 1;
    // A zero denominator reads as 0.0 instead of being divided by.
    double value() const { return denominator ? double(numerator) / denominator : 0.0; }
};

// Every value a field may take: a single value, a list or a range; for a
// range only its ends, clamped to the largest size the preset wants.
std::vector<int> sizes(const GValue *value, int limit)
{
    std::vector<int> result;
    // A missing field gives no sizes, so chooseVideoMode builds no mode from that structure.
    if (!value)
        return result;
    if (G_VALUE_HOLDS_INT(value)) {
        result.push_back(g_value_get_int(value));
    } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
        const int low = gst_value_get_int_range_min(value);
        const int high = gst_value_get_int_range_max(value);
        result.push_back(low);
        // A range of 16 to 4096 with a limit of 1920 gives 16 and 1920; 16 to 1280 gives 16 and
        // 1280. When low is already above the limit, low comes back and chooseVideoMode drops it.
        result.push_back(std::clamp(limit, low, high));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            // An entry of a list may itself be a range, hence the recursion.
            const std::vector<int> inner = sizes(gst_value_list_get_value(value, i), limit);
            result.insert(result.end(), inner.begin(), inner.end());
        }
    }
    return result;
}

std::vector<Rate> rates(const GValue *value)
{
    std::vector<Rate> result;
    if (!value) {
        // Unlike a missing size, a missing framerate does not rule the structure out: it counts as
        // 30/1.
        result.push_back({30, 1});
        return result;
    }
    if (GST_VALUE_HOLDS_FRACTION(value)) {
        result.push_back({gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value)});
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        const GValue *low = gst_value_get_fraction_range_min(value);
        const GValue *high = gst_value_get_fraction_range_max(value);
        const Rate top{gst_value_get_fraction_numerator(high), gst_value_get_fraction_denominator(high)};
        // A range up to something huge: 30 a second is what a camera means.
        result.push_back(top.value() > 60 ? Rate{30, 1} : top);
        // The low end may be 0/1, which chooseVideoMode skips.
        result.push_back({gst_value_get_fraction_numerator(low), gst_value_get_fraction_denominator(low)});
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const std::vector<Rate> inner = rates(gst_value_list_get_value(value, i));
            result.insert(result.end(), inner.begin(), inner.end());
        }
    }
    return result;
}

// Raw formats the recording can take with the least conversion, best
// first; a source offering one of them is asked for it.
constexpr const char *kPreferredFormats[] = {"I420", "NV12", "YUY2", "UYVY"};

int formatRank(const QString &format)
{
    for (int i = 0; i < int(std::size(kPreferredFormats)); ++i) {
        if (format == QLatin1String(kPreferredFormats[i]))
            return i;
    }
    // Unlisted formats and the empty string share this rank, 4, behind the listed ones.
    return int(std::size(kPreferredFormats));
}

QString preferredFormat(const GValue *value)
{
    QString best;
    const auto consider = [&best](const GValue *item) {
        if (!G_VALUE_HOLDS_STRING(item))
            return;
        const QString format = QString::fromLatin1(g_value_get_string(item));
        // The dash stands for nothing chosen yet and ranks 4, so only a listed format gets in.
        // With UYVY and then NV12 offered, 3 beats 4, then 1 beats 3, and NV12 is kept.
        if (formatRank(format) < formatRank(best.isEmpty() ? QStringLiteral("-") : best))
            best = format;
    };
    if (!value)
        return best;
    if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            consider(gst_value_list_get_value(value, i));
    } else {
        consider(value);
    }
    return formatRank(best) < int(std::size(kPreferredFormats)) ? best : QString();
}

} // namespace

QString VideoMode::caps() const
{
    QString text = QStringLiteral("%1,width=%2,height=%3,framerate=%4/%5")
                       .arg(compressed ? QStringLiteral("image/jpeg") : QStringLiteral("video/x-raw"))
                       .arg(width)
                       .arg(height)
                       .arg(fpsNumerator)
                       .arg(fpsDenominator);
    // JPEG modes, and raw ones with no listed format, have an empty format; the caps then leave it
    // to negotiation.
    if (!format.isEmpty())
        text += QStringLiteral(",format=") + format;
    return text;
}

std::optional<VideoMode> chooseVideoMode(const GstCaps *offered, int maxWidth, int maxHeight)
{
    std::optional<VideoMode> best;
    const auto better = [](const VideoMode &a, const VideoMode &b) {
        // Fast enough first, then the larger picture, then raw (no decoding),
        // then the higher rate.
        const double fa = double(a.fpsNumerator) / a.fpsDenominator;
        const double fb = double(b.fpsNumerator) / b.fpsDenominator;
        // Speed outranks size: 640x480 at 30 beats 1920x1080 at 15. When no mode reaches kMinFps,
        // the slow ones are still ranked by the later rules.
        const bool smoothA = fa >= kMinFps, smoothB = fb >= kMinFps;
        if (smoothA != smoothB)
            return smoothA;
        const qint64 areaA = qint64(a.width) * a.height, areaB = qint64(b.width) * b.height;
        if (areaA != areaB)
            return areaA > areaB;
        // At equal size, raw at 30 beats JPEG at 60.
        if (a.compressed != b.compressed)
            return !a.compressed;
        if (fa != fb)
            return fa > fb;
        return formatRank(a.format) < formatRank(b.format);
    };
    if (!offered || gst_caps_is_any(offered))
        return std::nullopt;
    for (guint i = 0; i < gst_caps_get_size(offered); ++i) {
        const GstStructure *structure = gst_caps_get_structure(offered, i);
        const bool raw = gst_structure_has_name(structure, "video/x-raw");
        const bool jpeg = gst_structure_has_name(structure, "image/jpeg");
        if (!raw && !jpeg)
            continue;
        // Raw video only in system memory; other memory kinds need their own elements.
        const QString format = raw ? preferredFormat(gst_structure_get_value(structure, "format")) : QString();
        const GstCapsFeatures *features = gst_caps_get_features(offered, i);
        if (features && !gst_caps_features_is_any(features)
            && !gst_caps_features_contains(features, GST_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY))
            continue;
        for (int width : sizes(gst_structure_get_value(structure, "width"), maxWidth)) {
            for (int height : sizes(gst_structure_get_value(structure, "height"), maxHeight)) {
                if (width <= 0 || height <= 0 || width > maxWidth || height > maxHeight)
                    continue;
                for (const Rate &rate : rates(gst_structure_get_value(structure, "framerate"))) {
                    // This also keeps a zero denominator out of the divisions in better.
                    if (rate.numerator <= 0 || rate.denominator <= 0)
                        continue;
                    const VideoMode mode{jpeg, format, width, height, rate.numerator, rate.denominator};
                    // better is strict, so of two equal modes the one offered first stays.
                    if (!best || better(mode, *best))
                        best = mode;
                }
            }
        }
    }
    return best;
}
