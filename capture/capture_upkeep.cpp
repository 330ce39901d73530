#include "capture/capture_upkeep.h"

#include "app/app_delegate.h"
#include "capture/capture_session.h"
#include "capture/device_return.h"
#include "capture/device_watch.h"
#include "capture/preview_view.h"
#include "capture/window_presence.h"
#include "platform/platform.h"

namespace {

const QString kEndedMessage = QStringLiteral("Recording stopped");
const QString kKept = QStringLiteral("The part recorded so far is kept.");
const QString kNotKept = QStringLiteral("The part recorded so far could not be kept.");

// An error text set inside a sentence of ours.
QString clause(QString text)
{
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString goneNotice(const SessionLoss &loss)
{
    const bool deviceLost = loss.failure.kind == CaptureFailure::Kind::DeviceLost;
    if (deviceLost && loss.input == MediaKind::Video)
        return QStringLiteral("The camera \u201C%1\u201D is gone").arg(loss.deviceName);
    if (deviceLost && loss.input == MediaKind::Audio)
        return QStringLiteral("The microphone \u201C%1\u201D is gone").arg(loss.deviceName);
    return QStringLiteral("The camera and microphone stopped");
}

} // namespace

CaptureUpkeep::CaptureUpkeep(AppDelegate &controller, Platform &platform)
    : QObject(&controller)
    , c(controller)
    , m_platform(platform)
    , m_windows(new WindowPresence(this))
    , m_return(new DeviceReturn(this))
{
    connect(m_windows, &WindowPresence::changed, this, &CaptureUpkeep::windowsChanged);
    connect(m_return, &DeviceReturn::due, this, &CaptureUpkeep::takeBackReturnedDevice);
    // A recording kept the devices while the windows were closed.
    connect(&c, &AppDelegate::recordingFinished, this, &CaptureUpkeep::windowsChanged);
    connect(c.session, &CaptureSession::runtimeError, this, &CaptureUpkeep::sessionStopped);
}

void CaptureUpkeep::watchSystemDevices()
{
    if (m_devices)
        return;
    m_devices = new DeviceWatch(this);
    connect(m_devices, &DeviceWatch::deviceAdded, this, &CaptureUpkeep::deviceAdded);
    connect(m_devices, &DeviceWatch::deviceRemoved, this, &CaptureUpkeep::deviceRemoved);
    m_devices->start();
}

void CaptureUpkeep::windowsChanged()
{
    if (c.terminated() || !c.session)
        return;
    if (WindowPresence::anyShown()) {
        if (m_released) {
            m_released = false;
            c.session->startRunning();
        }
        return;
    }
    if (c.session->isRunning() && !c.movieFileOutput->isRecording()) {
        c.session->stopRunning();
        c.preView->clear();
        m_released = true;
    }
}

void CaptureUpkeep::sessionStopped()
{
    // Only a session that ran and stopped on its own; one that could not
    // start leaves the preview as it was.
    const std::optional<SessionLoss> &loss = c.session->loss();
    if (!loss)
        return;
    c.preView->showNotice(goneNotice(*loss));
    // Only the device whose loss stopped the session starts it again.
    if (loss->failure.kind == CaptureFailure::Kind::DeviceLost) {
        if (const std::optional<CaptureDevice> lost = c.session->input(loss->input))
            m_return->await(*lost);
    }
}

void CaptureUpkeep::deviceAdded(const CaptureDevice &device)
{
    if (c.terminated() || !c.session)
        return;
    takeNewNode(device);
    m_return->deviceAdded(device);
}

void CaptureUpkeep::takeNewNode(const CaptureDevice &device)
{
    if (c.session->isRunning())
        return;
    // The device the session had, by name and provider: a device that comes
    // back is a new node, so the lists and the session take the new one.
    const std::optional<CaptureDevice> current = c.session->input(device.kind);
    if (!current || current->localizedName != device.localizedName || current->provider != device.provider
        || current->isSameDevice(device))
        return;
    for (QList<CaptureDevice> *list : {&c.vdevices, &c.adevices, &c.allDivicesDiscovery}) {
        for (CaptureDevice &entry : *list) {
            if (entry.isSameDevice(*current))
                entry = device;
        }
    }
    std::optional<CaptureDevice> &chosen =
        device.kind == MediaKind::Video ? c.videoCaptureDevice : c.audioCaptureDevice;
    if (chosen && chosen->isSameDevice(*current))
        chosen = device;
    c.session->addInput(device); // stopped: only remembered
}

void CaptureUpkeep::deviceRemoved(const CaptureDevice &device)
{
    // Told at once, where a silent device is only noticed after a while.
    if (c.session)
        c.session->deviceRemoved(device);
    m_return->deviceRemoved(device);
}

void CaptureUpkeep::takeBackReturnedDevice()
{
    const std::optional<MediaKind> kind = m_return->awaitedKind();
    const std::optional<CaptureDevice> input = c.session && kind ? c.session->input(*kind) : std::nullopt;
    // Started since, or other devices chosen: nothing to take back.
    if (c.terminated() || !input || !m_return->isAwaited(*input) || c.session->isRunning()) {
        m_return->forget();
        return;
    }
    // A session let go while no window shows starts when one does.
    if (!WindowPresence::anyShown()) {
        m_released = true;
        m_return->forget();
        return;
    }
    m_return->took(c.session->startRunning());
}

void CaptureUpkeep::recordingEndedOnItsOwn(const QString &path, const std::optional<CaptureFailure> &failure)
{
    if (!failure)
        return; // the program stopped it (other devices applied): nothing to explain
    // A device that went away is named by the session's loss.
    const std::optional<SessionLoss> loss = c.session ? c.session->loss() : std::nullopt;
    const bool deviceLost = failure->kind == CaptureFailure::Kind::DeviceLost && loss;
    Ending ending;
    if (deviceLost && loss->input == MediaKind::Video) {
        ending.happened =
            QStringLiteral("The camera \u201C%1\u201D stopped sending pictures, so the recording stopped.")
                .arg(loss->deviceName);
        ending.remedy = QStringLiteral(
            "Connect the camera again: the picture comes back by itself, and RECORD starts a new recording.");
    } else if (deviceLost) {
        ending.happened =
            QStringLiteral("The microphone \u201C%1\u201D stopped sending sound, so the recording stopped.")
                .arg(loss->deviceName);
        ending.remedy = QStringLiteral(
            "Connect the microphone again: picture and sound come back by themselves, and RECORD starts a new "
            "recording.");
    } else if (failure->kind == CaptureFailure::Kind::CaptureStopped) {
        ending.happened = QStringLiteral("The camera and microphone stopped working (%1), so the recording stopped.")
                              .arg(clause(failure->text));
        ending.remedy =
            QStringLiteral("Press \u201CApply Devices\u201D in the capture preferences to start them again.");
    } else {
        // The file, the disk or the recording's own elements.
        ending.happened =
            QStringLiteral("The movie could not be written (%1), so the recording stopped.").arg(clause(failure->text));
        ending.remedy =
            QStringLiteral("Make room on the disk or choose another saving folder, then press RECORD again.");
    }
    m_endings.insert(path, ending);
}

void CaptureUpkeep::explainEnd(const QString &path, bool kept)
{
    const auto found = m_endings.constFind(path);
    if (found == m_endings.constEnd())
        return;
    const Ending ending = *found;
    m_endings.erase(found);
    if (c.terminated())
        return;
    AlertRequest alert;
    alert.messageText = kEndedMessage;
    alert.informativeText =
        ending.happened + QStringLiteral("\n\n") + (kept ? kKept : kNotKept) + QStringLiteral("\n\n") + ending.remedy;
    alert.buttons = {QStringLiteral("OK")};
    m_platform.alerts->runModal(alert);
}
