/*
 * Writes a bus configuration, starts dbus-daemon on it as a child process and polls its socket
 * until it answers. The constructor returns only after a client has completed a call, so a caller
 * can connect at once. Waiting for a service's name uses the same probe, which opens a fresh
 * connection for each try and keeps nothing between tries.
 */
#include "private_bus.h"

#include <systemd/sd-bus.h>

#include <optional>
#include <stdexcept>
#include <thread>

#include "file_text.h"

namespace {

// Anyone may own any name, send anything and watch anything: the bus is the test's alone.
std::string writeConfiguration(const std::string& folder, BusKind kind) {
    const std::string path = folder + "/bus.conf";
    // The listen path must stay the same as the one the constructor puts in address_: both are the
    // folder plus "/bus".
    writeFile(path, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>)" + std::string(kind == BusKind::System ? "system" : "session") +
                        R"(</type>
  <listen>unix:path=)" + folder +
                        R"(/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)");
    return path;
}

// Whether `name` has an owner; none when the bus can't be reached.
std::optional<bool> nameHasOwner(const std::string& address, const std::string& name) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return std::nullopt;
    std::optional<bool> owned;
    sd_bus_message* reply = nullptr;
    int has = 0;
    // The chain ends at the first failure and leaves `owned` empty, so an unreachable bus differs
    // from a name without an owner. Address and client mode have to be set before the start. The
    // call timeout is in microseconds: 1'000'000 is one second.
    if (sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
        sd_bus_set_method_call_timeout(bus, 1'000'000) >= 0 && sd_bus_start(bus) >= 0 &&
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           nullptr, &reply, "s", name.c_str()) >= 0 &&
        sd_bus_message_read(reply, "b", &has) >= 0) {
        owned = has != 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return owned;
}

// The condition is tested before the clock, so even a zero timeout gets one try. A slow condition
// can overrun the timeout, since time is looked at only between tries.
template <typename Condition>
bool waitFor(const Condition& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

// The configuration is written while the daemon's arguments are being built, so it exists before
// the daemon starts. If the body throws, daemon_ is already constructed and its destructor stops
// the process.
PrivateBus::PrivateBus(const std::string& folder, BusKind kind)
    : address_("unix:path=" + folder + "/bus"),
      daemon_({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + writeConfiguration(folder, kind)},
              {}, folder + "/dbus-daemon.log") {
    // Having an answer is enough here, whatever it says: it proves the daemon accepts connections
    // and calls.
    if (!waitFor([&] { return nameHasOwner(address_, "org.freedesktop.DBus").has_value(); },
                 std::chrono::seconds(10))) {
        throw std::runtime_error("the private bus did not start");
    }
}

bool PrivateBus::waitForName(const std::string& name, std::chrono::milliseconds timeout) const {
    // An unreachable bus counts as "not owned yet", so the wait goes on.
    return waitFor([&] { return nameHasOwner(address_, name).value_or(false); }, timeout);
}
