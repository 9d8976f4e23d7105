#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper_process.h"
#include "support/tool_process.h"
#include "support/polkit_daemon.h"
#include "support/private_bus.h"
#include "support/temp_tree.h"

namespace brisel::helper::testing {

constexpr uid_t kNobody = 65534;
// A group no one belongs to, for the helper's socket.
constexpr gid_t kClientGroup = 64123;
// The client's exit statuses.
constexpr int kMoveFailedStatus = 1;
constexpr int kNotAuthorizedStatus = 4;

// The real helper asking a real polkitd on a private bus, for the signed
// client run as any user. The folder holds "allowed" (with "docs" and
// "trash"), "home-trash" (all the user's), and the root-owned "protected"
// with its 0600 "secret". With `scopedRule` user nobody may move items under
// "allowed" into a Trash folder under "allowed" without a password; anything
// else, and everything without the rule, falls to the action's defaults (an
// administrator's password, which nobody is there to type).
class PolkitHelperTest : public ::testing::Test {
protected:
    explicit PolkitHelperTest(bool scopedRule);

    std::string path(const std::string& name) const { return folder_ / name; }

    // A helper of the calling process's mount namespace, with its socket in
    // `socketFolder` (created if need be) and `arguments` on its command line.
    std::unique_ptr<HelperProcess> startHelper(const std::string& socketFolder,
                                               const std::vector<std::string>& arguments = {}) const;
    // The signed client run as `user`, after `prefix` (say, nsenter and its options).
    ToolRun trashAs(uid_t user, const std::string& item, const std::string& trashFolder, const HelperProcess& helper,
                    const std::vector<std::string>& prefix = {}) const;
    ToolRun pingAs(uid_t user, const HelperProcess& helper) const;
    // The command lines those two run, for a test that runs them its own way.
    std::vector<std::string> trashCommand(uid_t user, const std::string& item, const std::string& trashFolder,
                                          const HelperProcess& helper) const;
    std::vector<std::string> pingCommand(uid_t user, const HelperProcess& helper) const;

    TempTree folder_{TreeAccess::Everyone};
    PrivateBus bus_{folder_.path().string()};
    std::optional<PolkitDaemon> polkit_;
};

// What went wrong in a child process (a mount namespace), gathered into the
// one text that the child reports.
class Failures {
public:
    void check(bool ok, const std::string& what) {
        if (!ok) text_ += what + "\n";
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Builders for the trees of the tests.
void writeOwnedFile(const std::string& path, const std::string& content, uid_t owner, mode_t mode);
void makeOwnedFolder(const std::string& path, uid_t owner, mode_t mode = 0755);
std::vector<std::string> namesIn(const std::string& folder);

}  // namespace brisel::helper::testing
