// When a lost device that came back is taken again.
//
// What comes back is a new device (a new PipeWire node), and it is
// announced before it can always stream: a camera that PipeWire's
// GStreamer sink provides (PipeWire 0.3.65, mode=provide) crashes when it
// is read in its first few dozen milliseconds, before it has set up its
// buffers, and a device just announced may not open yet. So the device is
// taken once the system's reports have been quiet for a moment, and a take
// that could not start is tried once more a little later. A take that
// still fails waits for the device's next report.
#pragma once

#include "capture/capture_devices.h"
#include "capture/capture_failure.h"

#include <QObject>
#include <QString>
#include <optional>

class QTimer;

class DeviceReturn : public QObject
{
    Q_OBJECT

public:
    // Quiet this long after the last report before the device is taken.
    static constexpr int kSettleMs = 500;
    // A take that could not start is tried again after this pause.
    static constexpr int kRetryMs = 1000;
    // Takes per return of the device, the first one included.
    static constexpr int kTakes = 2;

    explicit DeviceReturn(QObject *parent = nullptr);

    // From now on a device like the lost one (its kind, name and provider)
    // is waited for.
    void await(const CaptureDevice &lost);
    void forget();
    bool isAwaited(const CaptureDevice &device) const;
    std::optional<MediaKind> awaitedKind() const;

    // Every report of the system's devices. The awaited device coming back
    // starts the wait for quiet, which each later report starts again; it
    // going away again ends the wait.
    void deviceAdded(const CaptureDevice &device);
    void deviceRemoved(const CaptureDevice &device);

    // How the take went: none when the session runs with the device.
    void took(const std::optional<CaptureFailure> &failure);

signals:
    // The awaited device is back and the reports have settled: take it.
    void due();

private:
    struct Awaited {
        MediaKind kind = MediaKind::Video;
        QString name;
        QString provider;
    };

    std::optional<Awaited> m_awaited;
    std::optional<CaptureDevice> m_back; // the device that came back, while it is there
    int m_takes = 0;                     // since it came back
    QTimer *m_timer = nullptr;
};
