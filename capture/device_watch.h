// Cameras and microphones that come and go while the program runs, as
// GStreamer's device monitor sees them (PipeWire, PulseAudio, udev).
//
// The providers post their news from threads of their own; the monitor's
// bus is watched from the main thread's event loop, so the signals below
// always arrive on the main thread.
#pragma once

#include "capture/capture_devices.h"

#include <QObject>

class DeviceWatch : public QObject
{
    Q_OBJECT

public:
    explicit DeviceWatch(QObject *parent = nullptr);
    ~DeviceWatch() override;

    // False when no provider could be started: nothing will be reported.
    bool start();
    void stop();
    bool isWatching() const { return m_watching; }

signals:
    // Devices already present when the watch starts may be reported too.
    void deviceAdded(const CaptureDevice &device);
    void deviceRemoved(const CaptureDevice &device);

private:
    static void readBus();

    bool m_watching = false;
};
