// The teleprompter's font and colour.
#include "app/app_delegate.h"

#include "teleprompter/fallback_font.h"
#include "teleprompter/scroll_view.h"

void AppDelegate::defaultFontChanged(QObject *)
{
    // Until the font panel lands no font is ever selected in it, so the
    // teleprompter gets the fallback face.
    const std::optional<QFont> fallback = fallbackFace(0.8 * myScroll->height());
    myScroll->refreshFont(fallback.value_or(myScroll->useFont()), fontColor);
}

// The font panel, the colour panel and their flags come with the font and
// colour selection.
void AppDelegate::selectFont(QObject *) {}
void AppDelegate::saveCurrentFont(QObject *) {}
void AppDelegate::cancelFontSetting(QObject *) {}
void AppDelegate::fontspress(QObject *) {}
void AppDelegate::colorspress(QObject *) {}
void AppDelegate::changeFontColor(QObject *) {}
