// The Reset menu.
#include "app/app_delegate.h"

#include "app/bundle_resources.h"
#include "app/settings_frames.h"
#include "document/my_doc_view.h"
#include "document/rich_text_resources.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "teleprompter/scroll_view.h"

#include <QApplication>
#include <QTextDocument>

namespace {

// What the device choice stores when no device is remembered.
constexpr qint64 kNoDeviceNumber = 100;
const QString kNoDeviceName = QStringLiteral("no devices");

} // namespace

// Adds the tips to the text already in the document, then hands the whole document, not just the
// tips, to myScroll. userDefaultsLoad ends a first run with this call, once font and colour are
// loaded.
void AppDelegate::resetAllTips(QObject *)
{
    // Taken before anything is appended. characterCount includes the closing paragraph separator,
    // so an empty document counts 1 and gives 0, and one holding "abc" counts 4 and gives 3, the
    // end of its text.
    const int welcomeStart = documentView->document()->characterCount() - 1;
    const QString pictureName = QStringLiteral("tip1.png");
    const QImage picture = bundleImage(pictureName);
    if (!picture.isNull())
        documentView->appendPicture(picture, pictureName);

    const QString welcome =
        bundleResourcePath(dark ? QStringLiteral("firstTip-B") : QStringLiteral("firstTip-W"), QStringLiteral("rtf"));
    appendRichTextFile(documentView, welcome);
    // The welcome shows from its picture on, not where appending left the
    // cursor: on a first run, the document's beginning.
    documentView->showFromPosition(welcomeStart);

    defaultFontChanged(this);
    // myFont0 is empty when the stored font could not be decoded; the scroller then keeps the font
    // it already uses.
    myScroll->refreshFont(myFont0.value_or(myScroll->useFont()), fontColor);
    myScroll->setText(documentView->toPlainText());
    myScroll->stopIT();
}

void AppDelegate::resetAsNewApp(QObject *)
{
    AlertRequest request;
    request.messageText = QStringLiteral("Reset as a New App");
    request.informativeText = QStringLiteral(
        "The app will quit and all settings of the app will be reset to default, including the file saving "
        "folder and devices list too. The app will behave as if it is just downloaded from the App Store.\n");
    request.buttons = {QStringLiteral("Reset"), QStringLiteral("Cancel")};
    if (m_platform.alerts->runModal(request).button != kAlertFirstButtonReturn)
        return;

    // userDefaultsLoad takes any value but 1 as a first run, so the next start writes the
    // defaults. userDefaultsSave does not touch this key, which lets the 0 outlast the quit below.
    defaults.setInteger(SettingKey::FirstTimeRunning, 0);
    const auto logDevice = [this](const char *format) {
        m_platform.log->line(QString::fromLatin1(format)
                                 .arg(defaults.integerForKey(SettingKey::VideoNumber))
                                 .arg(defaults.stringForKey(SettingKey::VideoName).value_or(QStringLiteral("(null)"))));
    };
    logDevice("before %1-%2");
    // The device keys and Data have no first-run value in kSettings, so the next start would leave
    // them as they are; they have to be reset here.
    defaults.setInteger(SettingKey::VideoNumber, kNoDeviceNumber);
    defaults.setString(SettingKey::VideoName, kNoDeviceName);
    defaults.setInteger(SettingKey::AudioNumber, kNoDeviceNumber);
    defaults.setString(SettingKey::AudioName, kNoDeviceName);
    defaults.remove(SettingKey::Data);
    defaults.synchronize();
    logDevice("aftre %1-%2");

    // The termination steps run as at any quit; they leave the keys above alone.
    quitApplication();
}

// Resets in place, without a quit. Keys that have no first-run value, such as the remembered
// devices, keep what they hold.
void AppDelegate::resetAllUsersettings(QObject *)
{
    defaults.setInteger(SettingKey::FirstTimeRunning, 0);
    defaults.synchronize();
    resetDefaultPosition(this);
    // With the marker cleared this writes and applies the first-run set.
    userDefaultsLoad();
    m_platform.sound->beep();
}

void AppDelegate::resetAllAlerts(QObject *)
{
    defaults.setInteger(SettingKey::Iphone, 0);
    defaults.setInteger(SettingKey::Alpha, 0);
    // userDefaultsSave writes this member back to the Alpha key, so clearing the key alone would
    // bring the old number back at termination.
    alphaAlert = 0;
    defaults.synchronize();
}

void AppDelegate::resetDefaultPosition(QObject *)
{
    // The frames go through the store: applyStoredFrames reads back what is written here, so the
    // writing comes first.
    for (const FrameKeys &keys : {kDocFrameKeys, kTeleFrameKeys, kVcrFrameKeys})
        writeFrame(defaults, keys, firstRunFrame(keys));
    defaults.synchronize();

    applyStoredFrames();
    m_platform.sound->beep();
}
