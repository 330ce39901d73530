#include "capture/required_elements.h"

#include "capture/capture_devices.h"
#include "capture/gst_handles.h"

#include <iterator>

namespace {

struct RequiredElement {
    const char *factory;
    bool preview;
    bool recording;
};

// clang-format off
constexpr RequiredElement kRequired[] = {
    // factory              preview  recording
    {"capsfilter",          true,    false},  // the camera's mode, I420, the preview's size, 48 kHz stereo
    {"identity",            true,    false},  // in place of the decoder for raw cameras
    {"jpegdec",             true,    false},  // MJPEG cameras
    {"videoconvert",        true,    true},
    {"tee",                 true,    false},  // preview and recording from one camera
    {"queue",               true,    true},
    {"videoconvertscale",   true,    false},  // the preview made as large as it is shown
    {"appsink",             true,    false},  // frames to the preview and to the recording
    {"audioconvert",        true,    true},
    {"audioresample",       true,    true},
    {"appsrc",              false,   true},   // the session's frames into the recording
    {"x264enc",             false,   true},
    {"h264parse",           false,   true},
    {"avenc_aac",           false,   true},
    {"aacparse",            false,   true},
    {"qtmux",               false,   true},
    {"filesink",            false,   true},
};
// clang-format on

} // namespace

bool isElementInstalled(const char *factory)
{
    return PluginFeatureHandle::adopt(GST_PLUGIN_FEATURE_CAST(gst_element_factory_find(factory))).get() != nullptr;
}

QStringList missingElements(CapturePart part)
{
    ensureGstreamer();
    QStringList missing;
    for (const RequiredElement &element : kRequired) {
        const bool needed = part == CapturePart::Preview ? element.preview : element.recording;
        if (needed && !isElementInstalled(element.factory))
            missing.append(QString::fromLatin1(element.factory));
    }
    return missing;
}

QStringList missingElements()
{
    ensureGstreamer();
    QStringList missing;
    for (const RequiredElement &element : kRequired) {
        if (!isElementInstalled(element.factory))
            missing.append(QString::fromLatin1(element.factory));
    }
    return missing;
}

QString missingElementsError(const QStringList &missing)
{
    if (missing.size() == 1)
        return QStringLiteral("the GStreamer element %1 is not installed").arg(missing.constFirst());
    return QStringLiteral("the GStreamer elements %1 are not installed").arg(missing.join(QLatin1String(", ")));
}
