// The teleprompter's font and colour: the font selection in the shared font
// panel, the colour taken from the colour well, and the two panel toggles.
#include "app/app_delegate.h"

#include "app/archive_codec.h"
#include "document/my_doc_view.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "platform/window_frames.h"
#include "teleprompter/color_well.h"
#include "teleprompter/fallback_font.h"
#include "teleprompter/font_panel.h"
#include "teleprompter/scroll_view.h"

#include <QApplication>
#include <QColorDialog>
#include <QMainWindow>
#include <QPushButton>
#include <cmath>

namespace {

// The panel opens 500 points to the right of the VCR window's left edge and at that window's own
// y, both truncated to whole points: a VCR window at x 120.6 puts the panel at x 620.
constexpr double kFontPanelOffsetX = 500;
constexpr double kFontPanelWidth = 457;
constexpr double kFontPanelHeight = 340;
// Bits 1 and 4 together make 5; the size bit, 2, is left out, so a panel opened with this mask
// offers no size choice.
constexpr quint32 kFaceAndCollections = FontPanel::kFaceMode | FontPanel::kCollectionMode;
constexpr float kLowAlpha = 0.2f;

// The shared manager, reporting the document view's selection.
FontManager &fontManager(const AppDelegate &controller)
{
    FontManager &manager = FontManager::sharedFontManager();
    // Checked on each call, because several methods here fetch the manager this way; a view
    // already followed is not followed anew.
    if (manager.textView() != controller.documentView)
        manager.followTextView(controller.documentView);
    return manager;
}

// Hides the first window of the given kind among the application's windows.
template<typename Panel>
void hideFirstPanel()
{
    // The search goes by type, so it needs no pointer to the panel and does nothing when none has
    // been created.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<Panel *>(window)) {
            window->hide();
            return;
        }
    }
}

} // namespace

// Tries three fonts in turn: the document's selected font with the panel's pending change applied,
// the fallback face at 80% of the strip's height (a strip 50 high asks for 40 points), and last
// the font the strip already uses.
void AppDelegate::defaultFontChanged(QObject *)
{
    FontManager &manager = fontManager(*this);
    std::optional<QFont> font;
    if (const std::optional<QFont> selected = manager.selectedFont())
        font = manager.convertFont(*selected);
    if (!font)
        font = fallbackFace(0.8 * myScroll->height());
    myScroll->refreshFont(font.value_or(myScroll->useFont()), fontColor);
}

void AppDelegate::selectFont(QObject *)
{
    // Must be set before the panel is ordered front, since validModesForFontPanel reads it to
    // choose the modes.
    fullFont = 0;
    myFontPanel = FontPanel::sharedFontPanel();
    myFontPanel->setStyle(FontPanel::Style::TitleBarOnly);
    myFontPanel->setWindowTitle(QStringLiteral("Please select display font for teleprompt scroll"));
    const QRectF vcr = frameOf(VCRWindow);
    setFrameOnScreens(myFontPanel, QRectF(std::trunc(vcr.x() + kFontPanelOffsetX), std::trunc(vcr.y()), kFontPanelWidth,
                                          kFontPanelHeight));
    myFontPanel->setAccessoryView(fontView);
    FontManager &manager = fontManager(*this);
    // From here on a change in the panel comes back to changeFont instead of going to the
    // document's selection, until fontspress hands the panel to the document again.
    manager.setTarget(
        this, [this](FontManager &m) { changeFont(&m); },
        [this](FontPanel &shown) { return validModesForFontPanel(&shown); });
    // The panel opens on the teleprompter's font.
    manager.orderFrontFontPanel(myFont0);
}

// Ignores its argument and takes the shared manager itself. Without a teleprompter font there is
// nothing to convert, and myFont0 stays empty.
void AppDelegate::changeFont(QObject *)
{
    FontManager &manager = fontManager(*this);
    if (myFont0)
        myFont0 = manager.convertFont(*myFont0);
    defaultFontChanged(this);
}

void AppDelegate::saveCurrentFont(QObject *)
{
    changeButtonsColor(saveFontB, Qt::red);
    m_platform.log->line(QStringLiteral("font=%1").arg(myFont0 ? myFont0->toString() : QStringLiteral("(null)")));
    // With no font held, the stored one is left as it is.
    if (myFont0)
        defaults.setData(SettingKey::Font0, encodeFont(*myFont0));
    defaults.synchronize();
    if (myFontPanel)
        myFontPanel->hide();
    defaultFontChanged(this);
    // Comes after defaultFontChanged so that the saved font, when there is one, replaces what that
    // call put on the strip.
    myScroll->refreshFont(myFont0.value_or(myScroll->useFont()), fontColor);
    myScroll->reStartIT();
}

void AppDelegate::cancelFontSetting(QObject *)
{
    // Nothing is reverted: myFont0 keeps the changes and is stored at exit.
    if (myFontPanel)
        myFontPanel->hide();
}

// selectFont sets fullFont to 0, which gives faces and collections; fontspress sets it to 1, which
// gives every mode.
quint32 AppDelegate::validModesForFontPanel(QObject *) const
{
    return fullFont != 0 ? FontPanel::kAllModes : kFaceAndCollections;
}

void AppDelegate::fontspress(QObject *)
{
    if (fontPress == 0) {
        myFontPanel = FontPanel::sharedFontPanel();
        myFontPanel->setWindowTitle(QString());
        // Takes out the view that selectFont may have put below the lists.
        myFontPanel->setAccessoryView(nullptr);
        fullFont = 1;
        fontPress = 1;
        // The full panel serves the document again, also after a
        // teleprompter font selection made the controller its target.
        FontManager &manager = fontManager(*this);
        manager.setTarget(documentView);
        manager.orderFrontFontPanel();
    } else {
        fontPress = 0;
        hideFirstPanel<FontPanel>();
    }
}

void AppDelegate::colorspress(QObject *)
{
    if (colorPress == 0) {
        colorPress = 1;
        QColorDialog *colorPanel = sharedColorPanel();
        colorPanel->show();
        colorPanel->raise();
    } else {
        colorPress = 0;
        hideFirstPanel<QColorDialog>();
    }
}

void AppDelegate::changeFontColor(QObject *)
{
    fontColor = fontColorWell->color();
    defaults.setData(SettingKey::FontColor, encodeColor(*fontColor));
    defaults.synchronize();
    hideColorPanel();
    // The limit itself counts: alpha 51 of 255, which is 0.2, still brings the reminder, 52 does
    // not. An alphaAlert of 1 means the user has suppressed it.
    if (fontColor->alphaF() <= kLowAlpha && alphaAlert != 1)
        showAlphaAlert();
    myScroll->refreshFont(myFont0.value_or(myScroll->useFont()), fontColor);
}

void AppDelegate::hideColorPanel()
{
    hideFirstPanel<QColorDialog>();
}

void AppDelegate::showAlphaAlert()
{
    AlertRequest request;
    request.messageText = QStringLiteral("Lower Alpha Level Reminder");
    request.informativeText = QStringLiteral(
        "You are reaching this alert because you selected a color for  teleprompter font color with "
        "transparency less than 20%.\nYou would experience some difficulty on displaying if the transparency "
        "set too low. This is just an alert only, actually you can using ANY alpha level, even the full "
        "transparent 0%.\n");
    request.showsSuppressionButton = true;
    const AlertResponse response = m_platform.alerts->runModal(request);
    // Written whether or not the box was ticked: 0 lets the reminder come again at the next low
    // alpha, 1 keeps it away.
    alphaAlert = response.suppressionChecked ? 1 : 0;
    defaults.setInteger(SettingKey::Alpha, alphaAlert);
    defaults.synchronize();
}
