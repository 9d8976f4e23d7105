#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "support/private_bus.h"

// How long a test waits for something that should happen at once: long enough for a loaded
// machine under the sanitizers, short enough that a missing event fails the test instead of hanging.
inline constexpr std::chrono::milliseconds kPatience{20000};

// Gives the test program a private D-Bus session bus (its own dbus-daemon) and an empty
// configuration folder, and points DBUS_SESSION_BUS_ADDRESS and XDG_CONFIG_HOME at them before any
// test runs, so that no test sees the user's own bus or preferences. Everything goes at the end.
class TestEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // A folder of this test program's own, removed at the end.
    static const std::filesystem::path& scratch();
    // Where the preferences of "omvara.Brisel" live.
    static std::filesystem::path preferencesFile();

private:
    std::unique_ptr<PrivateBus> bus_;
};
