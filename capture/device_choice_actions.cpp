// Cameras and microphones: discovery at launch, the two pop-ups, the stored
// choice and whether it still names the same devices, the camera reminder.
#include "app/app_delegate.h"

#include "capture/capture_session.h"
#include "platform/platform.h"
#include "platform/preferences.h"

#include <QAction>
#include <QComboBox>
#include <QHash>
#include <QPushButton>

namespace {

const QString kHardwareMessage = QStringLiteral("Hardware Selection");
const QString kHardwareText = QStringLiteral(
    "Please select the video and audio device by clicking the '\u25B6\uFE0EToggle Capture Control', as this is "
    "the first time of app running or any of your hardware was changed.\n\n"
    "Actually we had added all devices we can find and listed them there in detail. The first device will be "
    "selected automatically the next time you start the app.\n");

const QString kReminderMessage = QStringLiteral("important Feature Reminder");
const QString kReminderText = QStringLiteral(
    "Just want to let you know, starting from v3.70 on macOS 13, you can use a connected iPhone to act as a "
    "camera, both wired and via WIFI. The easiest way to connect your iPhone to your Mac is to connect it via a "
    "cable FIRST then confirm the trust and connection alert from within your iPhone. After the first connecting "
    "attempt, the connection can be continued and automatically reconnected when they are in the same WIFI "
    "network.\nPlease run the Demo for other features.\n");

// One item per device, in list order. A name that an earlier device already
// has gets " (2)", " (3)" … so the items can be told apart; what is stored
// stays the device's own name.
void fillPopUp(QComboBox *popUp, const QList<CaptureDevice> &devices)
{
    // Row i of the pop-up stands for entry i of the list. The selection methods and findAllDevices
    // use one index for both, so the rows must keep the list's order and leave no device out.
    popUp->clear();
    QHash<QString, int> seen;
    for (const CaptureDevice &device : devices) {
        // A name not yet in the hash starts at 0, so its first device counts 1 and keeps the plain
        // name. Two cameras called "USB Camera" give "USB Camera" and "USB Camera (2)".
        const int count = ++seen[device.localizedName];
        popUp->addItem(count == 1 ? device.localizedName
                                  : QStringLiteral("%1 (%2)").arg(device.localizedName).arg(count));
    }
    if (!devices.isEmpty())
        popUp->setCurrentIndex(0);
}

// Guards each at() on the device lists. It turns down the -1 a combo box reports when nothing is
// selected, a stored index past the end of a shorter list, and any index at all when the list is
// empty.
bool inRange(qint64 index, const QList<CaptureDevice> &devices)
{
    return index >= 0 && index < devices.size();
}

} // namespace

void AppDelegate::tipsForIphone(QObject *sender)
{
    // Asked for from the menu, the reminder always shows.
    if (qobject_cast<QAction *>(sender)) {
        // Cleared before the check below, which would otherwise return early for a user who ticked
        // the box before.
        defaults.setInteger(SettingKey::Iphone, 0);
        defaults.synchronize();
    }
    AlertRequest reminder;
    reminder.messageText = kReminderMessage;
    reminder.informativeText = kReminderText;
    reminder.buttons = {QStringLiteral("Got it")};
    reminder.showsSuppressionButton = true;
    if (defaults.integerForKey(SettingKey::Iphone) == 1)
        return; // suppressed: the box would be ticked, and nothing shows
    const AlertResponse answer = m_platform.alerts->runModal(reminder);
    // Written either way, so leaving the box unticked stores 0 and the reminder shows at the next
    // call.
    defaults.setInteger(SettingKey::Iphone, answer.suppressionChecked ? 1 : 0);
    defaults.synchronize();
}

void AppDelegate::findAllDevices(QObject *)
{
    prepareCaptureSession();
    const DeviceLists found = m_platform.devices->discover();
    // The system's devices may go and come back while the program runs.
    if (m_platform.devices->followsSystem())
        watchSystemDevices();
    // The list is kept next to its pop-up. When a device comes back as a new node, CaptureUpkeep
    // overwrites its entry in place, so the rows stay valid.
    vdevices = found.cameras;
    fillPopUp(vDevicesPop, vdevices);
    adevices = found.microphones;
    fillPopUp(aDevicesPop, adevices);
    attachPreview();

    const qint64 video = defaults.integerForKey(SettingKey::VideoNumber);
    const std::optional<QString> videoName = defaults.stringForKey(SettingKey::VideoName);
    const qint64 audio = defaults.integerForKey(SettingKey::AudioNumber);
    const std::optional<QString> audioName = defaults.stringForKey(SettingKey::AudioName);
    // Index and name must both fit, for camera and microphone alike. With "A" stored at 0 and the
    // list now "B", "A", the name at 0 differs and the user is asked, though "A" is still present.
    // The range checks come first because at() needs a valid index, and a name never stored counts
    // as no match.
    const bool matches = inRange(video, vdevices) && inRange(audio, adevices) && videoName
                         && *videoName == vdevices.at(video).localizedName && audioName
                         && *audioName == adevices.at(audio).localizedName;
    if (matches) {
        vDevicesPop->setCurrentIndex(int(video));
        aDevicesPop->setCurrentIndex(int(audio));
        startRunningDevices(this);
        return;
    }

    m_platform.sound->beep();
    AlertRequest alert;
    alert.messageText = kHardwareMessage;
    alert.informativeText = kHardwareText;
    alert.buttons = {QStringLiteral("Accept Selection Now"), QStringLiteral("Later")};
    if (m_platform.alerts->runModal(alert).button != kAlertFirstButtonReturn)
        return;
    // A camera alone or a microphone alone is not enough: nothing is started or stored.
    if (vdevices.isEmpty() || adevices.isEmpty())
        return;
    startRunningDevices(this);
    // Stores the rows now selected, so that the next discovery finding the same lists matches and
    // skips the alert.
    selectVideoDevice(this);
    selectAudioDevice(this);
}

void AppDelegate::selectVideoDevice(QObject *)
{
    const int index = vDevicesPop->currentIndex();
    if (!inRange(index, vdevices))
        return;
    defaults.setInteger(SettingKey::VideoNumber, index);
    // The device's own name, not the row's text: findAllDevices compares it with localizedName,
    // which a label ending in " (2)" would not equal.
    defaults.setString(SettingKey::VideoName, vdevices.at(index).localizedName);
    defaults.synchronize();
    changeButtonsColor(activeButton, Qt::red);
}

void AppDelegate::selectAudioDevice(QObject *)
{
    const int index = aDevicesPop->currentIndex();
    // With no microphone listed, the earlier stored choice stays as it was.
    if (!inRange(index, adevices))
        return;
    defaults.setInteger(SettingKey::AudioNumber, index);
    defaults.setString(SettingKey::AudioName, adevices.at(index).localizedName);
    defaults.synchronize();
    changeButtonsColor(activeButton, Qt::red);
}

QList<CaptureDevice> AppDelegate::devicesThatCanProduceVideo()
{
    const DeviceLists found = m_platform.devices->discover();
    // Keeps the whole discovered list, while the pop-up and the result take just its video
    // entries.
    allDivicesDiscovery = found.cameras;
    QList<CaptureDevice> cameras;
    for (const CaptureDevice &device : allDivicesDiscovery) {
        if (device.kind != MediaKind::Video)
            continue;
        AVDevicePopUp->addItem(device.localizedName);
        cameras.append(device);
    }
    return cameras;
}
