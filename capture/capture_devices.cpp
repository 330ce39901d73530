/*
 * Turns GStreamer's devices into the list of cameras and microphones on offer, and supplies a test
 * picture and tone in the same form. discoverDevices() asks a monitor kept running for the whole
 * process, or a one-off probe if that would not start. For each kind, listDevices() describes the
 * matching devices, lets devicesToOffer() choose and sort them, and wraps the chosen ones as
 * entries. An entry carries makeSource, which creates its element on demand, so listing devices
 * does not create their elements. captureDeviceFor() wraps a single device without looking for
 * duplicates.
 */
#include "capture/capture_devices.h"

#include <QCollator>
#include <QHash>
#include <algorithm>

namespace {

// Gives an empty string for missing properties, a missing field or a value with no text form.
// Values of other types are converted, so a serial stored as the number 57 reads "57" and compares
// equal to one stored as text.
QString stringField(const GstStructure *properties, const char *field)
{
    if (!properties || !gst_structure_has_field(properties, field))
        return {};
    const GValue *value = gst_structure_get_value(properties, field);
    if (G_VALUE_HOLDS_STRING(value))
        return QString::fromUtf8(g_value_get_string(value));
    ValueHolder text(G_TYPE_STRING);
    return g_value_transform(value, text.get()) ? QString::fromUtf8(g_value_get_string(text.get())) : QString();
}

// Compared by type name, so the plugins' types need not be known when building. An unknown type
// stands for itself; devicesToOffer() gives preference to "pipewire" alone.
QString providerOf(GstDevice *device)
{
    const QString type = QString::fromLatin1(G_OBJECT_TYPE_NAME(device));
    if (type == QLatin1String("GstPipeWireDevice"))
        return QStringLiteral("pipewire");
    if (type == QLatin1String("GstPulseDevice"))
        return QStringLiteral("pulse");
    if (type == QLatin1String("GstV4l2Device"))
        return QStringLiteral("v4l2");
    return type;
}

DeviceDescription describe(GstDevice *device)
{
    DeviceDescription description;
    description.displayName = QString::fromUtf8(StringHandle::adopt(gst_device_get_display_name(device)).get());
    description.provider = providerOf(device);
    // This may be null for a device without properties; stringField() then leaves the fields
    // empty, and the device counts as no monitor.
    const StructureHandle properties = StructureHandle::adopt(gst_device_get_properties(device));
    description.nodeName = stringField(properties.get(), "node.name");
    description.objectSerial = stringField(properties.get(), "object.serial");
    const QString deviceClass = stringField(properties.get(), "device.class");
    const QString mediaClass = stringField(properties.get(), "media.class");
    // Either property is enough: a capture device that only plays back what a sink outputs is not
    // a microphone to offer.
    description.isMonitor = deviceClass == QLatin1String("monitor") || mediaClass == QLatin1String("Audio/Sink");
    return description;
}

CaptureDevice entryFor(const DeviceHandle &device, const DeviceDescription &description, MediaKind kind)
{
    CaptureDevice entry;
    entry.localizedName = description.displayName;
    entry.kind = kind;
    entry.provider = description.provider;
    entry.device = device;
    // The lambda holds its own reference to the device, so it can still be called after the list
    // the device came from is freed. The new element's reference is floating and the caller has to
    // sink it, as offeredCaps() does; it may also be null.
    entry.makeSource = [device]() -> GstElement * { return gst_device_create_element(device.get(), nullptr); };
    return entry;
}

QList<CaptureDevice> listDevices(const ObjectListHandle &found, const char *deviceClass, MediaKind kind)
{
    // The two lists run in parallel: the indexes devicesToOffer() returns are valid in both, so a
    // device and its description must be added together.
    QList<DeviceHandle> devices;
    QList<DeviceDescription> descriptions;
    for (GList *item = found.get(); item; item = item->next) {
        auto *device = GST_DEVICE(item->data);
        if (!gst_device_has_classes(device, deviceClass))
            continue;
        devices.append(DeviceHandle::ref(device));
        descriptions.append(describe(device));
    }
    QList<CaptureDevice> result;
    for (int index : devicesToOffer(descriptions))
        result.append(entryFor(devices.at(index), descriptions.at(index), kind));
    return result;
}

DeviceMonitorHandle cameraAndMicrophoneMonitor()
{
    ensureGstreamer();
    DeviceMonitorHandle monitor = DeviceMonitorHandle::adopt(gst_device_monitor_new()); // not floating
    // Filters add up: a device passes if it matches either of them. The monitor is returned
    // unstarted, which is enough for a one-off probe.
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    return monitor;
}

} // namespace

std::optional<CaptureDevice> captureDeviceFor(GstDevice *device)
{
    const DeviceDescription description = describe(device);
    // Tested before the classes, since a monitor can also present itself as an audio source.
    if (description.isMonitor)
        return std::nullopt;
    const DeviceHandle handle = DeviceHandle::ref(device);
    if (gst_device_has_classes(device, "Video/Source"))
        return entryFor(handle, description, MediaKind::Video);
    if (gst_device_has_classes(device, "Audio/Source"))
        return entryFor(handle, description, MediaKind::Audio);
    return std::nullopt;
}

void ensureGstreamer()
{
    // A static local's initialiser runs once even if several threads arrive together, so callers
    // can repeat this call freely.
    static const bool started = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    Q_UNUSED(started);
}

// Returns indexes into found, one per node, sorted by name. Take 0 pulse "Mic" on node a/5, 1 a
// monitor, 2 pipewire "Mic" on a/5, and 3 v4l2 "Cam" without a node: 1 is skipped, 2 replaces 0, 3
// stands alone, and sorting puts "Cam" first, giving 3, 2.
QList<int> devicesToOffer(const QList<DeviceDescription> &found)
{
    // The node a device stands for; providers that know no nodes give each
    // device its own.
    const auto nodeKey = [&](int index) {
        const DeviceDescription &d = found.at(index);
        if (d.nodeName.isEmpty())
            return QStringLiteral("#%1").arg(index);
        // The serial keeps apart two nodes that share a name. The slash is in every key made here
        // and in none of the "#3" kind, so the two kinds cannot collide.
        return d.nodeName + QLatin1Char('/') + d.objectSerial;
    };
    QHash<QString, int> chosen;
    // A QHash has no dependable order, so the keys are also kept as first seen; that gives the
    // sort below a repeatable starting order.
    QList<QString> order;
    for (int i = 0; i < found.size(); ++i) {
        if (found.at(i).isMonitor)
            continue;
        const QString key = nodeKey(i);
        const auto existing = chosen.constFind(key);
        if (existing == chosen.constEnd()) {
            chosen.insert(key, i);
            order.append(key);
        } else if (found.at(i).provider == QLatin1String("pipewire")
                   && found.at(*existing).provider != QLatin1String("pipewire")) {
            // The key keeps its place in order; only the device standing for it changes. Between
            // two devices of the same provider the first one found stays.
            chosen[key] = i;
        }
    }
    QList<int> result;
    for (const QString &key : order)
        result.append(chosen.value(key));
    // The C locale's collator compares code points and ignores numeric
    // mode; a neutral language keeps "Camera 2" before "Camera 10" there too.
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    collator.setNumericMode(true);
    // Equal names fall back to the node name, and a full tie keeps the order of discovery because
    // the sort is stable.
    std::stable_sort(result.begin(), result.end(), [&](int a, int b) {
        const int byName = collator.compare(found.at(a).displayName, found.at(b).displayName);
        if (byName != 0)
            return byName < 0;
        return found.at(a).nodeName < found.at(b).nodeName;
    });
    return result;
}

// Looks the name up among the values of videotestsrc's own "pattern" property, so the accepted
// names are those of the installed plugin. False if the element cannot be made.
bool CaptureDevice::isTestPicture(const QString &picture)
{
    ensureGstreamer();
    const ElementHandle source = ElementHandle::sink(gst_element_factory_make("videotestsrc", nullptr));
    GParamSpec *pattern = source ? g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "pattern") : nullptr;
    return pattern && G_IS_PARAM_SPEC_ENUM(pattern)
           && g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(pattern)->enum_class, picture.toUtf8().constData());
}

CaptureDevice CaptureDevice::testSource(MediaKind kind, const QString &picture)
{
    ensureGstreamer();
    CaptureDevice entry;
    entry.kind = kind;
    entry.provider = QStringLiteral("test");
    if (kind == MediaKind::Video) {
        entry.localizedName = QStringLiteral("Test Picture");
        // Settled here rather than in the lambda, so makeSource always has a usable pattern: an
        // unknown or empty name becomes "ball".
        const QByteArray pattern = isTestPicture(picture) ? picture.toUtf8() : QByteArrayLiteral("ball");
        entry.makeSource = [pattern] {
            GstElement *source = gst_element_factory_make("videotestsrc", nullptr);
            if (source) {
                // A live source produces frames at the pace of the clock, as a camera does,
                // instead of as fast as they are consumed.
                g_object_set(source, "is-live", TRUE, nullptr);
                gst_util_set_object_arg(G_OBJECT(source), "pattern", pattern.constData());
            }
            return source;
        };
    } else {
        entry.localizedName = QStringLiteral("Test Tone");
        entry.makeSource = [] {
            GstElement *source = gst_element_factory_make("audiotestsrc", nullptr);
            // A 440 Hz tone at 0.3 of full volume, live for the same reason as the picture.
            if (source)
                g_object_set(source, "is-live", TRUE, "freq", 440.0, "volume", 0.3, nullptr);
            return source;
        };
    }
    return entry;
}

// Asks the device first, then the source's pad. A source passed in is only borrowed; without one,
// a temporary element is made and released on return. Test entries have no device and so take the
// second way. The result is empty if neither way yields caps.
CapsHandle CaptureDevice::offeredCaps(GstElement *source) const
{
    if (device) {
        // A device that reports no caps falls through to the pad query instead of ending with an
        // empty answer.
        if (CapsHandle caps = CapsHandle::adopt(gst_device_get_caps(device.get())))
            return caps;
    }
    ElementHandle made;
    if (!source) {
        made = ElementHandle::sink(makeSource ? makeSource() : nullptr);
        source = made.get();
    }
    if (!source)
        return {};
    // Null for an element that has no pad named "src" at this point, which yields empty caps.
    const PadHandle pad = PadHandle::adopt(gst_element_get_static_pad(source, "src"));
    return pad ? CapsHandle::adopt(gst_pad_query_caps(pad.get(), nullptr)) : CapsHandle();
}

GstDeviceMonitor *runningDeviceMonitor()
{
    // Started once, at the first call. A failure is remembered as null and not tried again, so
    // every later discoverDevices() uses the probe. The caller gets a borrowed pointer and must
    // not release it.
    static GstDeviceMonitor *const monitor = [] {
        DeviceMonitorHandle created = cameraAndMicrophoneMonitor();
        // Never let go, not even at exit (see the header): the reference
        // leaves its handle on purpose.
        return gst_device_monitor_start(created.get()) ? created.release() : nullptr;
    }();
    return monitor;
}

DeviceLists discoverDevices()
{
    ensureGstreamer();
    ObjectListHandle found;
    if (GstDeviceMonitor *monitor = runningDeviceMonitor()) {
        found = ObjectListHandle::adopt(gst_device_monitor_get_devices(monitor));
    } else {
        // Nothing to keep running: a one-off probe asks the providers.
        const DeviceMonitorHandle probe = cameraAndMicrophoneMonitor();
        found = ObjectListHandle::adopt(gst_device_monitor_get_devices(probe.get()));
    }
    // The same list is walked once per kind, so duplicates are merged among cameras and among
    // microphones separately, never across the two.
    return {listDevices(found, "Video/Source", MediaKind::Video), listDevices(found, "Audio/Source", MediaKind::Audio)};
}
