#pragma once

#include <chrono>
#include <string>

#include "service_process.h"

// A dbus-daemon of the test's own, configured like the system bus, with its
// configuration and socket in `folder`. Stopped when the object goes.
class PrivateSystemBus {
public:
    explicit PrivateSystemBus(const std::string& folder);

    // For DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // Waits until some connection owns `name`; false when none does in time.
    bool waitForName(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    std::string address_;
    ServiceProcess daemon_;
};
