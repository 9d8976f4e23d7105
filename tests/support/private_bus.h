#pragma once

#include <chrono>
#include <string>

#include "service_process.h"

// What a bus stands in for.
enum class BusKind { System, Session };

// A dbus-daemon of the test's own, configured like the system or a session
// bus, on which anyone may own any name and send and watch anything; its
// configuration, socket and log are in `folder`. Stopped when the object goes,
// or with the test.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& folder, BusKind kind = BusKind::System);

    // For DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // Waits until some connection owns `name`; false when none does in time.
    bool waitForName(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    std::string address_;
    ServiceProcess daemon_;
};
