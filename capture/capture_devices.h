// Cameras and microphones as the program offers them: each device once, by
// its human name, in a stable order, with a way to make its source element.
#pragma once

#include "capture/gst_handles.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

enum class MediaKind { Video, Audio };

// What discovery knows of one device a provider reports.
struct DeviceDescription {
    QString displayName;
    QString provider; // "pipewire", "pulse", "v4l2", or the provider's type name
    QString nodeName; // node.name: the same node seen by two providers
    QString objectSerial;
    bool isMonitor = false; // the monitor of an output, not a microphone
};

// The entries to offer, as indices into `found`: monitors left out, one
// entry per node (the PipeWire provider's when it sees the node), sorted by
// name. Devices that only share a name stay separate.
QList<int> devicesToOffer(const QList<DeviceDescription> &found);

struct CaptureDevice {
    QString localizedName;
    MediaKind kind = MediaKind::Video;
    QString provider;
    DeviceHandle device; // null for test sources
    // Makes a new source element for this device (a floating reference).
    std::function<GstElement *()> makeSource;

    // The same device of the system (a test source is no device).
    bool isSameDevice(const CaptureDevice &other) const { return device && device.get() == other.device.get(); }

    // A moving test picture or a test tone, for tests and diagnostics.
    // picture: one of videotestsrc's patterns by name ("snow" is as hard to
    // encode as a picture gets); an unknown name gives the default.
    static CaptureDevice testSource(MediaKind kind, const QString &picture = QStringLiteral("ball"));
    // Whether testSource knows the picture.
    static bool isTestPicture(const QString &picture);

    // What the device offers: its own caps, or for a source without a
    // device (the test picture) what its source pad offers — source's when
    // given, else a new one's.
    CapsHandle offeredCaps(GstElement *source = nullptr) const;
};

struct DeviceLists {
    QList<CaptureDevice> cameras;
    QList<CaptureDevice> microphones;
};

// The cameras and microphones present now.
DeviceLists discoverDevices();

// The process's one device monitor for cameras and microphones, started at
// its first use and running until the process ends; null when no device
// provider could be started. GStreamer's PipeWire provider (PipeWire
// 0.3.65) shares one connection among all its users: a second monitor's
// probe silences a running one, and stopping one can free its devices twice.
GstDeviceMonitor *runningDeviceMonitor();

// The entry a device monitor's device makes: none for anything that is not
// a camera or a microphone (an output's monitor, say).
std::optional<CaptureDevice> captureDeviceFor(GstDevice *device);

// Starts GStreamer once per process.
void ensureGstreamer();
