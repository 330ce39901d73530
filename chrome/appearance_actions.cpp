// Following the desktop's light or dark appearance; colouring button titles.
#include "app/app_delegate.h"

#include "app/bundle_resources.h"
#include "chrome/appearance_state.h"
#include "platform/platform.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

const QString kDarkStatusImage = QStringLiteral("777-22-W");
const QString kLightStatusImage = QStringLiteral("777-22-B");

} // namespace

void AppDelegate::darkModeChanged()
{
    const bool isDark = m_platform.appearance->prefersDark();
    setStatusItemImage(isDark ? kDarkStatusImage : kLightStatusImage);
    const QColor background = isDark ? TungstenColor : MercuryColor;
    setWindowBackground(VCRWindow, background);
    setWindowBackground(textWindow, background);
    dark = isDark;
}

// The tray shows the icon on the desktop panel, which follows the desktop's
// palette: a dark palette gets the white picture.
void AppDelegate::statusItemAppearanceChanged()
{
    const bool darkPanel = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    setStatusItemImage(darkPanel ? kDarkStatusImage : kLightStatusImage);
}

void AppDelegate::setStatusItemImage(const QString &name)
{
    if (!statusItem)
        return;
    m_appearance->statusItemImageName = name;
    QIcon icon(QPixmap::fromImage(bundleImage(name)));
    QImage large = bundleImage(name + QStringLiteral("@2x"));
    if (!large.isNull()) {
        // Qt reads a name ending in "@2x" as a 22-pixel picture for doubled
        // screens; the icon keeps it as its 44-pixel size, which trays ask
        // for and scale from.
        large.setDevicePixelRatio(1.0);
        icon.addPixmap(QPixmap::fromImage(large));
    }
    statusItem->setIcon(icon);
}

void AppDelegate::setWindowBackground(QWidget *window, const QColor &color)
{
    QPalette colors = window->palette();
    colors.setColor(QPalette::Window, color);
    colors.setColor(QPalette::WindowText, color.lightness() < 128 ? QColor(235, 235, 235) : QColor(20, 20, 20));
    window->setPalette(colors);
    window->setAutoFillBackground(true);
}

void AppDelegate::changeButtonsColor(QPushButton *button, const QColor &color)
{
    // Only the title's colour changes; its font and alignment stay.
    QPalette colors = button->palette();
    colors.setColor(QPalette::ButtonText, color);
    button->setPalette(colors);
}
