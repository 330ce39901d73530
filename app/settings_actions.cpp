// Loading every setting at start-up (writing the first-run defaults when
// needed) and saving them at termination.
#include "app/app_delegate.h"

#include "app/archive_codec.h"
#include "app/settings_frames.h"
#include "chrome/float_slider.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "platform/window_frames.h"
#include "teleprompter/color_well.h"
#include "teleprompter/fallback_font.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QCheckBox>
#include <QMainWindow>
#include <QSpinBox>
#include <chrono>
#include <cmath>

namespace {

constexpr std::chrono::milliseconds kLoadPause{200};

// Picks the setter by the type held in firstRun: 800 for DocW goes to setInteger, 0.2f for Trans
// to setFloat. A monostate entry matches no branch, so its key is left alone. The table includes
// FirstTimeRunning with 1, so this call also sets the marker that ends the first run.
void writeFirstRunDefaults(Preferences &defaults)
{
    for (const SettingEntry &entry : kSettings) {
        if (const auto *integer = std::get_if<qint64>(&entry.firstRun)) {
            defaults.setInteger(entry.key, *integer);
        } else if (const auto *real = std::get_if<float>(&entry.firstRun)) {
            defaults.setFloat(entry.key, *real);
        } else if (const auto *computed = std::get_if<ComputedDefault>(&entry.firstRun)) {
            if (*computed == ComputedDefault::RedColor) {
                defaults.setData(entry.key, encodeColor(QColor(Qt::red)));
            } else if (const std::optional<QFont> font = fallbackFace(kFallbackFontSize)) {
                defaults.setData(entry.key, encodeFont(*font));
            }
        }
    }
}

// What a damaged store holds is made usable here, so the controls, the
// teleprompter and the save at termination all get a working value.
double usableStoredValue(const Preferences &defaults, SettingKey key)
{
    return usableSettingValue(key, defaults.numberForKey(key));
}

} // namespace

// Runs at start-up and again from resetAllUsersettings, so it may replace values already in use.
// Controls are set first and their change handlers called by hand afterwards; keep that order when
// adding a setting.
void AppDelegate::userDefaultsLoad()
{
    // Kept in a variable because writeFirstRunDefaults sets the marker to 1, while the choice to
    // show the tips is made at the very end.
    const bool firstRun = defaults.integerForKey(SettingKey::FirstTimeRunning) != 1;
    if (firstRun) {
        writeFirstRunDefaults(defaults);
        m_platform.sound->beep();
    }

    m_platform.runLoop->runFor(kLoadPause);

    openImmediately->setChecked(defaults.integerForKey(SettingKey::OpenImmediately) != 0);
    askMe->setChecked(defaults.integerForKey(SettingKey::AskMe) != 0);
    alphaAlert = qint64(std::trunc(defaults.floatForKey(SettingKey::Alpha)));

    transS->setFloatValue(float(usableStoredValue(defaults, SettingKey::Trans)));
    speedS->setFloatValue(float(usableStoredValue(defaults, SettingKey::Step)));
    smoothS->setFloatValue(float(usableStoredValue(defaults, SettingKey::Smooth)));

    const QByteArray colorData = defaults.dataForKey(SettingKey::FontColor);
    if (!colorData.isEmpty()) {
        // Data that cannot be decoded leaves fontColor empty and the colour well as it was; absent
        // data leaves both unchanged.
        fontColor = decodeColor(colorData);
        if (fontColor)
            fontColorWell->setColor(*fontColor);
    }

    // The fallback serves only when no font is stored. Stored data that fails to decode replaces
    // it with an empty value, and refreshFont below then gets the scroller's own font.
    myFont0 = fallbackFace(kFallbackFontSize);
    const QByteArray fontData = defaults.dataForKey(SettingKey::Font0);
    if (!fontData.isEmpty())
        myFont0 = decodeFont(fontData);

    defaultFontChanged(this);
    myScroll->refreshFont(myFont0.value_or(myScroll->useFont()), fontColor);

    transparencyChanged(this);
    speedandsmoothChanged(this);

    scrollSpeed->setValue(int(usableStoredValue(defaults, SettingKey::VerticalSpeed)));
    settingScroolSpeed(this);

    applyStoredFrames();

    loadVoiceFollow();
    loadPrompterOutput();
    loadCountdown();

    if (firstRun)
        resetAllTips(this);
}

// Shared by the load and by resetDefaultPosition. One desktop size bounds all three windows, and
// each is judged alone: a bad frame for one does not disturb the others.
void AppDelegate::applyStoredFrames()
{
    const QSize desktop = desktopSize();
    setFrameOnScreens(textWindow, readFrame(defaults, kDocFrameKeys, desktop));
    setFrameOnScreens(scrollDadWindow, readFrame(defaults, kTeleFrameKeys, desktop));
    setFrameOnScreens(VCRWindow, readFrame(defaults, kVcrFrameKeys, desktop));
    // The user cannot make a window smaller than the store keeps to, so
    // every frame saved at termination is read back at the next start. The
    // strip is moved, never resized, by hand.
    setContentMinimumSize(VCRWindow, smallestFrame(kVcrFrameKeys));
    setContentMinimumSize(textWindow, smallestFrame(kDocFrameKeys));
}

// Saves the live state, not the whole table. FirstTimeRunning and the device keys are left out on
// purpose of resetAsNewApp, whose values must survive the termination steps.
void AppDelegate::userDefaultsSave()
{
    defaults.setFloat(SettingKey::Trans, transS->floatValue());
    defaults.setFloat(SettingKey::Step, speedS->floatValue());
    defaults.setFloat(SettingKey::Smooth, smoothS->floatValue());
    // A colour that could not be restored is not written over the stored one.
    if (fontColor)
        defaults.setData(SettingKey::FontColor, encodeColor(*fontColor));
    // As with the colour, an empty font leaves the stored bytes untouched.
    if (myFont0)
        defaults.setData(SettingKey::Font0, encodeFont(*myFont0));
    defaults.setInteger(SettingKey::VerticalSpeed, scrollSpeed->value());
    defaults.setInteger(SettingKey::OpenImmediately, openImmediately->isChecked() ? 1 : 0);
    defaults.setInteger(SettingKey::AskMe, askMe->isChecked() ? 1 : 0);
    defaults.setInteger(SettingKey::Alpha, alphaAlert);
    writeFrame(defaults, kVcrFrameKeys, frameOf(VCRWindow));
    writeFrame(defaults, kDocFrameKeys, frameOf(textWindow));
    writeFrame(defaults, kTeleFrameKeys, frameOf(scrollDadWindow));
    defaults.synchronize();
}
