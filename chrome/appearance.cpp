// Following the desktop's light or dark appearance; colouring button titles.
#include "app/app_delegate.h"

#include "app/bundle_resources.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>

// The window colours follow the desktop portal's colour scheme; that comes
// with the appearance issue.
void AppDelegate::darkModeChanged() {}

void AppDelegate::statusItemAppearanceChanged()
{
    if (!statusItem)
        return;
    const bool darkPanel = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    const QString name = darkPanel ? QStringLiteral("777-22-W") : QStringLiteral("777-22-B");
    statusItem->setIcon(QIcon(QPixmap::fromImage(bundleImage(name))));
}

void AppDelegate::changeButtonsColor(QPushButton *button, const QColor &color)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
}
