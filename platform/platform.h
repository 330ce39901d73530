// The seams through which the program meets what it runs on: the desktop,
// the capture devices, the clock. The program runs on the real ones; tests
// hand in doubles.
#pragma once

#include "capture/device_discovery.h"
#include "platform/alerts.h"
#include "platform/appearance_source.h"
#include "platform/desktop_services.h"
#include "platform/global_shortcuts.h"

#include <memory>

struct Platform {
    std::unique_ptr<Alerts> alerts;
    std::unique_ptr<SystemSound> sound;
    std::unique_ptr<SystemLog> log;
    std::unique_ptr<UrlOpener> urls;
    std::unique_ptr<FileDialogs> dialogs;
    std::unique_ptr<RunLoop> runLoop;
    std::unique_ptr<WindowHints> windowHints;
    std::unique_ptr<AppearanceSource> appearance;
    std::unique_ptr<DeviceDiscovery> devices;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Termination> termination;
    // None where tests leave the desktop's shortcuts out.
    std::unique_ptr<GlobalShortcuts> shortcuts;

    static Platform system();
};
