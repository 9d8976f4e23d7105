#include "test_environment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/tool_process.h"

namespace {

std::filesystem::path& scratchFolder() {
    static std::filesystem::path folder;
    return folder;
}

// Reads one line from a pipe whose writer is a child; empty when it closes first.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

}  // namespace

const std::filesystem::path& TestEnvironment::scratch() { return scratchFolder(); }

std::filesystem::path TestEnvironment::preferencesFile() { return scratch() / "config" / "omvara.Brisel.plist"; }

void TestEnvironment::SetUp() {
    std::string folder = (std::filesystem::temp_directory_path() / "docktile-tests.XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    scratchFolder() = folder;
    std::filesystem::create_directory(scratch() / "config");
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (scratch() / "config").c_str(), 1), 0);

    const std::filesystem::path config = scratch() / "bus.conf";
    std::ofstream(config) << "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << scratch().string()
                          << "</listen>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    int addressPipe[2];
    ASSERT_EQ(::pipe2(addressPipe, O_CLOEXEC), 0);
    // The daemon's own complaints (such as a refused fd limit) go to a log beside its socket.
    const int log = ::open((scratch() / "dbus-daemon.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    busDaemon_ = std::make_unique<ToolProcess>(ToolLaunch{
        .args = {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address"},
        .stdoutFd = addressPipe[1],
        .stderrFd = log});
    ::close(addressPipe[1]);
    ::close(log);
    const std::string address = readLine(addressPipe[0]);
    ::close(addressPipe[0]);
    ASSERT_TRUE(busDaemon_->started());
    ASSERT_FALSE(address.empty()) << "dbus-daemon printed no address";
    ASSERT_EQ(::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1), 0);
}

void TestEnvironment::TearDown() {
    busDaemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch(), ignored);
}
