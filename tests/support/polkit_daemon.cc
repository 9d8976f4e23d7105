#include "polkit_daemon.h"

#include <filesystem>
#include <stdexcept>

namespace {

constexpr const char* kPolkitd = "/usr/lib/polkit-1/polkitd";

std::string emptyFolder(const std::string& folder) {
    const std::string path = folder + "/no-rules";
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace

PolkitDaemon::PolkitDaemon(const PrivateBus& bus, const std::string& folder, const std::string& actionsFolder,
                           const std::string& rulesFolder)
    : daemon_({"/usr/bin/unshare", "--mount", "--pid", "--fork", "--kill-child=SIGKILL", "/bin/sh", "-c",
               // polkitd runs as a child, so that the shell stays the pid
               // namespace's first process, which the kill reaches. Its
               // debug output (agents, decisions) goes to the log.
               "mount --make-rprivate / && mount --bind \"$1\" /usr/share/polkit-1/actions && "
               "mount --bind \"$2\" /etc/polkit-1/rules.d && mount --bind \"$3\" /usr/share/polkit-1/rules.d && "
               "{ \"$4\" & wait; }",
               "sh", actionsFolder, rulesFolder, emptyFolder(folder), kPolkitd},
              {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}}, folder + "/polkitd.log") {
    if (!bus.waitForName("org.freedesktop.PolicyKit1")) throw std::runtime_error("polkitd did not start");
}
