/*
 * Fills every seam with its real implementation and hands ownership to the caller. A member added
 * to Platform stays null until it is set here. Creating the shortcuts object asks nothing of the
 * portal; that waits for registerShortcuts().
 */
#include "platform/platform.h"

Platform Platform::system()
{
    Platform platform;
    platform.alerts = std::make_unique<MessageBoxAlerts>();
    platform.sound = std::make_unique<BeepSound>();
    platform.log = std::make_unique<SyslogLog>();
    platform.urls = std::make_unique<DesktopUrlOpener>();
    platform.dialogs = std::make_unique<QtFileDialogs>();
    platform.runLoop = std::make_unique<EventLoopRunLoop>();
    platform.windowHints = std::make_unique<X11WindowHints>();
    platform.appearance = std::make_unique<PortalAppearance>(QDBusConnection::sessionBus());
    platform.devices = std::make_unique<SystemDeviceDiscovery>();
    platform.clock = std::make_unique<SystemClock>();
    platform.termination = std::make_unique<EventLoopTermination>();
    platform.shortcuts = std::make_unique<GlobalShortcuts>(QDBusConnection::sessionBus());
    return platform;
}
