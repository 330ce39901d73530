// The capture kept honest while the program runs:
// - while no window of the program shows and nothing is recorded, the
//   camera and the microphone are let go (the session stopped), and taken
//   again when a window shows, if the session ran before;
// - a recording that ends on its own (a device lost, a write error) is
//   explained to the user once its file is finished or given up;
// - the preview says that the camera is gone rather than freezing, and a
//   lost device that comes back is taken again once it has settled
//   (DeviceReturn).
#pragma once

#include "capture/capture_devices.h"
#include "capture/capture_failure.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class AppDelegate;
class DeviceReturn;
class DeviceWatch;
class WindowPresence;
struct Platform;

class CaptureUpkeep : public QObject
{
    Q_OBJECT

public:
    CaptureUpkeep(AppDelegate &controller, Platform &platform);

    // Follows the system's devices coming and going.
    void watchSystemDevices();

    // The current recording ended without STOP; failure: what the output
    // said, none when the program stopped it.
    void recordingEndedOnItsOwn(const QString &path, const std::optional<CaptureFailure> &failure);
    // Its finish: the alert says what ended it and whether the file is kept.
    void explainEnd(const QString &path, bool kept);

    // Whether the devices were let go because no window shows.
    bool devicesReleased() const { return m_released; }

private:
    // Why a recording ended, and what the user can do about it.
    struct Ending {
        QString happened;
        QString remedy;
    };

    void windowsChanged();
    void sessionStopped();
    void deviceAdded(const CaptureDevice &device);
    void takeNewNode(const CaptureDevice &device);
    void deviceRemoved(const CaptureDevice &device);
    // The lost device is back and has settled (DeviceReturn).
    void takeBackReturnedDevice();

    AppDelegate &c;
    Platform &m_platform;
    WindowPresence *m_windows = nullptr;
    DeviceWatch *m_devices = nullptr;
    DeviceReturn *m_return = nullptr; // the device whose loss stopped the session
    bool m_released = false;
    QHash<QString, Ending> m_endings; // by recording path
};
