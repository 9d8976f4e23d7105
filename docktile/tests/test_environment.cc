/*
 * Builds a scratch folder whose path sits in one function-local static, which scratch() and
 * preferencesFile() read, so both give useful paths only after SetUp has filled it.
 */
#include "test_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::filesystem::path& scratchFolder() {
    static std::filesystem::path folder;
    return folder;
}

}  // namespace

const std::filesystem::path& TestEnvironment::scratch() { return scratchFolder(); }

std::filesystem::path TestEnvironment::preferencesFile() { return scratch() / "config" / "omvara.Brisel.plist"; }

void TestEnvironment::SetUp() {
    std::string folder = (std::filesystem::temp_directory_path() / "docktile-tests.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string must be writable and is stored
    // only afterwards.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    scratchFolder() = folder;
    std::filesystem::create_directory(scratch() / "config");
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (scratch() / "config").c_str(), 1), 0);

    bus_ = std::make_unique<PrivateBus>(scratch().string(), BusKind::Session);
    ASSERT_EQ(::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1), 0);
}

void TestEnvironment::TearDown() {
    // The bus was given the scratch folder, so it ends before that folder is removed.
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch(), ignored);
}
