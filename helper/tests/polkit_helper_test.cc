/*
 * Builds the folder tree, polkit files and command lines for tests that run the helper and its
 * client as different users. The constructor lays out the folders, installs the client and writes
 * the policy and the optional rule before it starts polkitd on the private bus. startHelper then
 * gives a helper connected to that bus, which trashAs and pingAs take to run the client against.
 * Changing owners and switching users needs root.
 */
#include "polkit_helper_test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/file_text.h"

namespace brisel::helper::testing {

// The owner's number serves as the group too. The mode is set explicitly, so the umask has no say,
// and after the change of owner, which can clear set-id bits.
void writeOwnedFile(const std::string& path, const std::string& content, uid_t owner, mode_t mode) {
    writeFile(path, content);
    if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("can't set up " + path + ": " + std::strerror(errno));
    }
}

// Parents that had to be created on the way keep the caller as owner; the last folder alone gets
// the given owner and mode.
void makeOwnedFolder(const std::string& path, uid_t owner, mode_t mode) {
    std::filesystem::create_directories(path);
    if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("can't set up " + path + ": " + std::strerror(errno));
    }
}

// A folder that can't be opened gives one entry with the reason, so a comparison of names fails
// with an explanation instead of looking like an empty folder. Sorting is needed because directory
// order is unspecified.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename());
    if (error) names.push_back("<can't list: " + error.message() + ">");
    std::sort(names.begin(), names.end());
    return names;
}

PolkitHelperTest::PolkitHelperTest(bool scopedRule) {
    for (const char* name : {"bin", "scratch", "actions", "rules"}) std::filesystem::create_directories(folder_ / name);
    // Lets other users reach the client whatever the umask is.
    chmod((folder_ / "bin").c_str(), 0755);
    // The subfolders are named one by one because makeOwnedFolder changes the owner of the last
    // component only.
    for (const char* name : {"allowed", "allowed/docs", "allowed/trash", "home-trash"}) {
        makeOwnedFolder(folder_ / name, kNobody);
    }
    makeOwnedFolder(folder_ / "protected", 0);
    // Mode 0600 under root: user nobody can't read this file directly.
    writeOwnedFile(folder_ / "protected/secret", "root's", 0, 0600);
    installClient(BRISEL_CLIENT_EXECUTABLE, folder_ / "bin/brisel-helper-client", kClientGroup);

    std::filesystem::copy_file(BRISEL_POLKIT_POLICY, folder_ / "actions/omvara.BriselPrivilegedHelper.policy");
    if (scopedRule) {
        const std::string allowed = folder_ / "allowed";
        // Both the item and the Trash folder must lie under "allowed". The slash added to the
        // prefix keeps out siblings, such as "allowed-too/a", and also the folder "allowed"
        // itself. Anything else is left unhandled, so the action's defaults decide.
        writeFile(folder_ / "rules/50-brisel-test.rules", R"(
polkit.addRule(function(action, subject) {
  if (action.id != "omvara.BriselPrivilegedHelper.trash" || subject.user != "nobody") return polkit.Result.NOT_HANDLED;
  function under(detail, folder) { return action.lookup(detail).indexOf(folder + "/") == 0; }
  if (under("path", ")" + allowed + R"(") && under("trash-directory", ")" +
                                                              allowed + R"("))
    return polkit.Result.YES;
  return polkit.Result.NOT_HANDLED;
});
)");
    }
    // Started last, once the policy and rule files it is pointed at are in place.
    polkit_.emplace(bus_, folder_.path().string(), folder_ / "actions", folder_ / "rules");
}

std::unique_ptr<HelperProcess> PolkitHelperTest::startHelper(const std::string& socketFolder,
                                                             const std::vector<std::string>& arguments) const {
    std::filesystem::create_directories(socketFolder);
    // Clears a socket left by an earlier helper in the same folder; a missing one is no error.
    std::filesystem::remove(socketFolder + "/helper.sock");
    // Sends the helper to the private bus, where the test's polkitd answers, and not to the
    // machine's system bus.
    const std::map<std::string, std::string> environment = {{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()}};
    return std::make_unique<HelperProcess>(socketFolder, kClientGroup, environment, arguments);
}

// setpriv switches user and group to the same number and drops the supplementary groups before it
// runs the client, so root's groups don't carry over. The password option keeps a refused request
// from waiting for someone to type.
std::vector<std::string> PolkitHelperTest::trashCommand(uid_t user, const std::string& item,
                                                        const std::string& trashFolder,
                                                        const HelperProcess& helper) const {
    const std::string id = std::to_string(user);
    std::vector<std::string> command;
    command.insert(command.end(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                   folder_ / "bin/brisel-helper-client", "trash", item, "--trash-dir", trashFolder,
                                   "--socket", helper.socketPath(), "--no-ask-password"});
    return command;
}

std::vector<std::string> PolkitHelperTest::pingCommand(uid_t user, const HelperProcess& helper) const {
    const std::string id = std::to_string(user);
    std::vector<std::string> command;
    command.insert(command.end(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                   folder_ / "bin/brisel-helper-client", "ping", "--socket", helper.socketPath()});
    return command;
}

ToolRun PolkitHelperTest::trashAs(uid_t user, const std::string& item, const std::string& trashFolder,
                                  const HelperProcess& helper, const std::vector<std::string>& prefix) const {
    // The prefix comes first, so a command such as nsenter still runs with the caller's rights,
    // before setpriv gives them up.
    std::vector<std::string> arguments = prefix;
    const std::vector<std::string> command = trashCommand(user, item, trashFolder, helper);
    arguments.insert(arguments.end(), command.begin(), command.end());
    return runTool(arguments);
}

ToolRun PolkitHelperTest::pingAs(uid_t user, const HelperProcess& helper) const {
    return runTool(pingCommand(user, helper));
}

}  // namespace brisel::helper::testing
