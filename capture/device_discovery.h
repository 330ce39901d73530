// Where the cameras and microphones offered to the user come from: the
// system's, or lists that a test hands in.
#pragma once

#include "capture/capture_devices.h"

class DeviceDiscovery
{
public:
    virtual ~DeviceDiscovery() = default;
    // The cameras and microphones present now.
    virtual DeviceLists discover() = 0;
    // Whether the lists are the system's, whose devices come and go while
    // the program runs and so are worth watching.
    virtual bool followsSystem() const = 0;
};

class SystemDeviceDiscovery final : public DeviceDiscovery
{
public:
    DeviceLists discover() override { return discoverDevices(); }
    bool followsSystem() const override { return true; }
};
