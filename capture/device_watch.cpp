/*
 * Passes device messages from GStreamer's monitor bus on as Qt signals. The first successful
 * start() installs one socket notifier for the whole process; when it fires, readBus() empties the
 * bus and tells each watch in the shared list. Stopping a watch only takes it off that list, while
 * the notifier keeps running for the others.
 */
#include "capture/device_watch.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>

namespace {

// The watches of the process, all fed from the one running monitor.
struct Watchers {
    // The application object owns the notifier; the QPointer turns null when it is deleted, so a
    // later start() makes a new one.
    QPointer<QSocketNotifier> notifier;
    QList<DeviceWatch *> watches;
};

Watchers &watchers()
{
    static Watchers shared;
    return shared;
}

} // namespace

DeviceWatch::DeviceWatch(QObject *parent)
    : QObject(parent)
{
    ensureGstreamer();
}

DeviceWatch::~DeviceWatch()
{
    stop();
}

bool DeviceWatch::start()
{
    // A second start must not enter the watch twice, or each signal would be sent twice.
    if (m_watching)
        return true;
    GstDeviceMonitor *monitor = runningDeviceMonitor();
    if (!monitor)
        return false;
    Watchers &shared = watchers();
    if (!shared.notifier) {
        // The bus's descriptor turns readable while messages wait on it;
        // they are taken off the bus on this thread.
        const BusHandle bus = BusHandle::adopt(gst_device_monitor_get_bus(monitor));
        GPollFD poll{};
        gst_bus_get_pollfd(bus.get(), &poll);
        shared.notifier = new QSocketNotifier(poll.fd, QSocketNotifier::Read, QCoreApplication::instance());
        connect(shared.notifier, &QSocketNotifier::activated, shared.notifier, &DeviceWatch::readBus);
    }
    shared.watches.append(this);
    m_watching = true;
    return true;
}

// Also run by the destructor, so the shared list never keeps a pointer to a destroyed watch.
void DeviceWatch::stop()
{
    if (!m_watching)
        return;
    watchers().watches.removeOne(this);
    m_watching = false;
}

void DeviceWatch::readBus()
{
    Watchers &shared = watchers();
    const BusHandle bus = BusHandle::adopt(gst_device_monitor_get_bus(runningDeviceMonitor()));
    // One wake-up can stand for several messages, so the bus is read until it is empty.
    while (const MessageHandle message = MessageHandle::adopt(gst_bus_pop(bus.get()))) {
        GstDevice *device = nullptr; // parsed: a reference of our own
        const GstMessageType type = GST_MESSAGE_TYPE(message.get());
        if (type == GST_MESSAGE_DEVICE_ADDED)
            gst_message_parse_device_added(message.get(), &device);
        else if (type == GST_MESSAGE_DEVICE_REMOVED)
            gst_message_parse_device_removed(message.get(), &device);
        // Other message types leave the pointer null; the handle is then empty and the message is
        // skipped below.
        const DeviceHandle held = DeviceHandle::adopt(device);
        const std::optional<CaptureDevice> entry = held ? captureDeviceFor(held.get()) : std::nullopt;
        if (!entry)
            continue;
        // A watch told first may stop another.
        const QList<DeviceWatch *> watches = shared.watches;
        // The loop runs over a copy because a slot may change the shared list; the live list is
        // asked again before each watch is touched, as it may be gone by then.
        for (DeviceWatch *watch : watches) {
            if (!shared.watches.contains(watch))
                continue;
            if (type == GST_MESSAGE_DEVICE_ADDED)
                emit watch->deviceAdded(*entry);
            else
                emit watch->deviceRemoved(*entry);
        }
    }
}
