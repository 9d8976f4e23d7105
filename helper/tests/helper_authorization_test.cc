// Who may have the helper move what: the real helper asks a real polkitd on a
// private bus, for the signed client run as the unprivileged user 65534.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "helper_process.h"
#include "support/tool_process.h"
#include "support/polkit_daemon.h"
#include "support/private_bus.h"
#include "support/file_text.h"
#include "support/temp_tree.h"

namespace brisel::helper::testing {
namespace {

// A group no one belongs to, for the helper's socket.
constexpr gid_t kClientGroup = 64123;
constexpr uid_t kNobody = 65534;
// The text of every refusal starts with this.
constexpr const char* kNotAuthorized = "Not authorized to move ";
// The client's exit status for a refusal.
constexpr int kNotAuthorizedStatus = 4;

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

void writeOwnedFile(const std::string& path, const std::string& content, uid_t owner, mode_t mode) {
    writeFile(path, content);
    if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("can't set up " + path);
    }
}

class HelperAuthorizationTest : public ::testing::Test {
protected:
    HelperAuthorizationTest() {
        for (const char* name : {"bin", "scratch", "actions", "rules", "allowed/docs", "allowed/trash", "ask", "home",
                                 "home-trash", "protected"}) {
            std::filesystem::create_directories(folder_ / name);
        }
        for (const char* name : {"allowed", "allowed/docs", "allowed/trash", "ask", "home", "home-trash"}) {
            if (chown((folder_ / name).c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown failed");
        }
        chmod((folder_ / "bin").c_str(), 0755);
        installClient(BRISEL_CLIENT_EXECUTABLE, program("brisel-helper-client"), kClientGroup);
        installClient(BRISEL_RAW_CLIENT_EXECUTABLE, program("brisel-helper-raw-client"), kClientGroup);
        writeOwnedFile(folder_ / "protected/secret", "root's", 0, 0600);

        std::filesystem::copy_file(BRISEL_POLKIT_POLICY, folder_ / "actions/omvara.BriselPrivilegedHelper.policy");
        // The user may move items of the "allowed" folder into a Trash folder
        // inside it without a password, and items of "ask" only after
        // authenticating; anything else falls to the action's defaults.
        writeFile(folder_ / "rules/50-brisel-test.rules", R"(
polkit.addRule(function(action, subject) {
  if (action.id != "omvara.BriselPrivilegedHelper.trash" || subject.user != "nobody") return polkit.Result.NOT_HANDLED;
  function under(detail, folder) { return action.lookup(detail).indexOf(folder + "/") == 0; }
  if (under("path", ")" + (folder_ / "allowed") + R"(") && under("trash-directory", ")" +
                                                              (folder_ / "allowed") + R"("))
    return polkit.Result.YES;
  if (under("path", ")" + (folder_ / "ask") + R"(")) return polkit.Result.AUTH_SELF;
  return polkit.Result.NOT_HANDLED;
});
)");
        polkit_.emplace(bus_, folder_.path().string(), folder_ / "actions", folder_ / "rules");
        startHelper(bus_.address());
    }

    void startHelper(const std::string& busAddress) {
        helper_.reset();
        std::filesystem::remove(folder_ / "helper.sock");
        helper_.emplace(folder_.path().string(), kClientGroup,
                        std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", busAddress}});
    }

    std::string program(const std::string& name) const { return folder_ / ("bin/" + name); }

    ToolRun as(uid_t user, std::vector<std::string> arguments) {
        const std::string id = std::to_string(user);
        arguments.insert(arguments.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        return runTool(arguments);
    }

    ToolRun trashAs(uid_t user, const std::string& path, const std::string& trashFolder) {
        return as(user, {program("brisel-helper-client"), "trash", path, "--trash-dir", trashFolder, "--socket",
                         helper_->socketPath()});
    }

    ToolRun pingAs(uid_t user) {
        return as(user, {program("brisel-helper-client"), "ping", "--socket", helper_->socketPath()});
    }

    // A refusal: its own exit status, and one line that says so and names the item.
    static void expectRefused(const ToolRun& result, const std::string& item, const std::string& cause = "") {
        EXPECT_EQ(result.exitCode, kNotAuthorizedStatus) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind(kNotAuthorized + ("\"" + item + "\""), 0), 0u) << result.err;
        EXPECT_NE(result.err.find(cause), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }

    TempTree folder_{TreeAccess::Everyone};
    PrivateBus bus_{folder_.path().string()};
    std::optional<PolkitDaemon> polkit_;
    std::optional<HelperProcess> helper_;
};

// Both moves that once gave any local user root: taking a file out of a
// root-owned folder, and planting one in it.
TEST_F(HelperAuthorizationTest, WithoutARuleAUserIsRefused) {
    writeOwnedFile(folder_ / "home/own-file", "mine", kNobody, 0644);

    // The action's default: an administrator's password, which nobody is there to type.
    expectRefused(trashAs(kNobody, folder_ / "protected/secret", folder_ / "home-trash"), folder_ / "protected/secret",
                  "authentication is required");
    expectRefused(trashAs(kNobody, folder_ / "home/own-file", folder_ / "protected"), folder_ / "home/own-file",
                  "authentication is required");

    EXPECT_EQ(namesIn(folder_ / "protected"), std::set<std::string>{"secret"});
    EXPECT_EQ(readFile(folder_ / "protected/secret"), "root's");
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "home-trash"));
    EXPECT_EQ(readFile(folder_ / "home/own-file"), "mine");
}

TEST_F(HelperAuthorizationTest, ARuleAllowsMovesUnderItsFolderOnly) {
    for (const char* name : {"allowed/docs/report.pdf", "allowed/docs/notes.txt", "home/other.txt"}) {
        writeOwnedFile(folder_ / name, name, kNobody, 0644);
    }
    ToolRun result = trashAs(kNobody, folder_ / "allowed/docs/report.pdf", folder_ / "allowed/trash");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, folder_ / "allowed/trash/report.pdf\n");
    EXPECT_EQ(readFile(folder_ / "allowed/trash/report.pdf"), "allowed/docs/report.pdf");

    // From elsewhere, or into a Trash folder elsewhere: the defaults hold.
    expectRefused(trashAs(kNobody, folder_ / "home/other.txt", folder_ / "allowed/trash"), folder_ / "home/other.txt");
    expectRefused(trashAs(kNobody, folder_ / "allowed/docs/notes.txt", folder_ / "home-trash"),
                  folder_ / "allowed/docs/notes.txt");
    EXPECT_TRUE(std::filesystem::exists(folder_ / "home/other.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "allowed/docs/notes.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "home-trash"));
}

// Without --trash-dir the item goes to the user's own Trash, made by the
// client as the user (the user's group, not the client's), never to root's.
TEST_F(HelperAuthorizationTest, TheDefaultTrashIsTheUsersOwn) {
    writeOwnedFile(folder_ / "allowed/docs/report.pdf", "report", kNobody, 0644);
    const std::string data = folder_ / "allowed/data";
    const ToolRun result =
        as(kNobody, {"/usr/bin/env", "XDG_DATA_HOME=" + data, program("brisel-helper-client"), "trash",
                     folder_ / "allowed/docs/report.pdf", "--socket", helper_->socketPath()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, data + "/Trash/files/report.pdf\n");
    EXPECT_EQ(readFile(data + "/Trash/files/report.pdf"), "report");
    EXPECT_TRUE(std::filesystem::exists(data + "/Trash/info/report.pdf.trashinfo"));
    for (const char* made : {"", "/Trash", "/Trash/files", "/Trash/info"}) {
        struct stat status {};
        ASSERT_EQ(stat((data + made).c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_uid, kNobody) << made;
        EXPECT_EQ(status.st_gid, kNobody) << made;
        EXPECT_EQ(status.st_mode & 07777, 0700u) << made;
    }
}

TEST_F(HelperAuthorizationTest, AuthenticationWithoutAnAgentIsRefused) {
    writeOwnedFile(folder_ / "ask/item", "item", kNobody, 0644);
    expectRefused(trashAs(kNobody, folder_ / "ask/item", folder_ / "allowed/trash"), folder_ / "ask/item",
                  "authentication is required");
    EXPECT_TRUE(std::filesystem::exists(folder_ / "ask/item"));
}

// On a terminal the client runs polkit's text agent for itself and sends the
// interactive request; polkit uses such a fallback agent only inside a login
// session, which the test does not have, so the answer is the same refusal.
TEST_F(HelperAuthorizationTest, OnATerminalTheClientAsksThroughItsOwnAgent) {
    writeOwnedFile(folder_ / "ask/item", "item", kNobody, 0644);
    for (const char* ask : {"", " --no-ask-password"}) {
        // The agent finds polkit on the test's bus, as the helper does.
        const std::string command = "DBUS_SYSTEM_BUS_ADDRESS=" + bus_.address() +
                                    " /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                    program("brisel-helper-client") + " trash " + (folder_ / "ask/item") +
                                    " --trash-dir " + (folder_ / "allowed/trash") + " --socket " +
                                    helper_->socketPath() + ask;
        const ToolRun result = runTool({"/usr/bin/script", "-qec", command, "/dev/null"});
        EXPECT_EQ(result.exitCode, kNotAuthorizedStatus) << ask << ": " << result.out << result.err;
        EXPECT_NE(result.out.find(kNotAuthorized + ("\"" + (folder_ / "ask/item") + "\"")), std::string::npos)
            << result.out;
    }
    // One agent, for the run without --no-ask-password, and gone afterwards.
    const std::string log = readFile(folder_ / "polkitd.log");
    const auto count = [&](const std::string& text) {
        int found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count(": Registered Authentication Agent"), 1) << log;
    EXPECT_EQ(count(": Unregistered Authentication Agent"), 1) << log;
    EXPECT_TRUE(std::filesystem::exists(folder_ / "ask/item"));
}

// Fail closed: no answer is no. Root needs no answer.
TEST_F(HelperAuthorizationTest, WithoutPolkitOrABusOnlyRootIsServed) {
    writeOwnedFile(folder_ / "allowed/docs/item", "item", kNobody, 0644);
    polkit_.reset();
    expectRefused(trashAs(kNobody, folder_ / "allowed/docs/item", folder_ / "allowed/trash"),
                  folder_ / "allowed/docs/item", "the authorization could not be checked");

    startHelper("unix:path=" + (folder_ / "no-bus"));
    expectRefused(trashAs(kNobody, folder_ / "allowed/docs/item", folder_ / "allowed/trash"),
                  folder_ / "allowed/docs/item", "the authorization could not be checked");
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "allowed/trash"));

    const ToolRun result = trashAs(0, folder_ / "allowed/docs/item", folder_ / "allowed/trash");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(folder_ / "allowed/trash/item"), "item");
}

// While an allowed user trashes items, another process keeps swapping the
// item's folder and the Trash folder for links to a root-owned folder. Each
// request either moves an item from the real folder into the real Trash, or
// is refused or fails; the root-owned folder never loses or gains anything.
TEST_F(HelperAuthorizationTest, SwappedFoldersNeverReachAProtectedFolder) {
    constexpr int kItems = 16;
    for (int i = 0; i < kItems; ++i) {
        const std::string name = "item" + std::to_string(i);
        writeOwnedFile(folder_ / ("allowed/docs/" + name), "mine", kNobody, 0644);
        writeOwnedFile(folder_ / ("protected/" + name), "root's", 0, 0600);
    }
    const std::set<std::string> protectedNames = namesIn(folder_ / "protected");

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        const auto swap = [&](const std::string& name) {
            std::error_code ignored;
            std::filesystem::rename(folder_ / name, folder_ / (name + ".real"), ignored);
            std::filesystem::create_directory_symlink(folder_ / "protected", folder_ / name, ignored);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            std::filesystem::remove(folder_ / name, ignored);
            std::filesystem::rename(folder_ / (name + ".real"), folder_ / name, ignored);
            // Some requests must find the real folders, so that swaps also fall
            // between the check and the move.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        while (!stop) {
            swap("allowed/docs");
            swap("allowed/trash");
        }
    });
    int moved = 0;
    for (int i = 0; i < kItems; ++i) {
        const std::string name = "item" + std::to_string(i);
        if (trashAs(kNobody, folder_ / ("allowed/docs/" + name), folder_ / "allowed/trash").exitCode == 0) ++moved;
    }
    stop = true;
    swapper.join();
    RecordProperty("moved", moved);

    EXPECT_EQ(namesIn(folder_ / "protected"), protectedNames);
    for (const std::string& name : protectedNames)
        EXPECT_EQ(readFile(folder_ / ("protected/" + name)), "root's") << name;
    // Nothing was lost either: every item is in the real folder or the real Trash.
    int found = 0;
    for (const char* folder : {"allowed/docs", "allowed/trash"}) {
        for (const std::string& name : namesIn(folder_ / folder)) {
            EXPECT_EQ(readFile(folder_ / (std::string(folder) + "/" + name)), "mine") << folder << "/" << name;
            ++found;
        }
    }
    EXPECT_EQ(found, kItems);
    EXPECT_EQ(namesIn(folder_ / "allowed/trash").size(), static_cast<size_t>(moved));
}

TEST_F(HelperAuthorizationTest, OneUserCanNotHoldEveryConnection) {
    std::vector<std::unique_ptr<ToolProcess>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<ToolProcess>(ToolLaunch{
            .args = std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                             program("brisel-helper-raw-client"), helper_->socketPath(), "hold"},
            .inputPipe = true}));
    }
    for (const auto& program : held) {
        for (int wait = 0; program->outputSoFar() != "pong\n" && wait < 500; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(program->outputSoFar(), "pong\n");
    }

    EXPECT_EQ(pingAs(kNobody).exitCode, 2);
    EXPECT_EQ(pingAs(kNobody - 1).out, "pong\n");
    EXPECT_EQ(pingAs(0).out, "pong\n");

    // A slot given back is the user's again.
    held.back()->sendLine("go");
    EXPECT_EQ(held.back()->finish().out, "pong\npong\n");
    held.pop_back();
    ToolRun again;
    for (int attempt = 0; attempt < 50 && again.out != "pong\n"; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        again = pingAs(kNobody);
    }
    EXPECT_EQ(again.out, "pong\n") << again.err;
    for (const auto& program : held) program->sendLine("go");
}

}  // namespace
}  // namespace brisel::helper::testing
