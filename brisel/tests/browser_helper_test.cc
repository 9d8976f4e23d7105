// An item that is not the user's, as uid 65534, through the real helper and its installed
// client, with the real polkitd deciding on a private bus: brisel asks, hands the terminal to
// the client, and shows the outcome.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "helper_process.h"
#include "support/polkit_daemon.h"
#include "support/private_bus.h"
#include "support/file_text.h"
#include "support/temp_tree.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using namespace brisel::helper::testing;

namespace {

constexpr gid_t kClientGroup = 64124;  // a group no one belongs to, for the helper's socket
constexpr uid_t kNobody = 65534;

void own(const std::string& path, uid_t owner) {
    if (::chown(path.c_str(), owner, owner) != 0) throw std::runtime_error("chown " + path);
}

class BrowserThroughHelper : public ::testing::Test {
protected:
    BrowserThroughHelper() {
        for (const char* name : {"bin", "scratch", "scan", "home", "data", "actions", "rules"}) {
            fs::create_directories(folder_ / name);
        }
        own(folder_ / "home", kNobody);
        own(folder_ / "data", kNobody);
        // Root's item in root's folder: the user may read it but not move it.
        writeFile(folder_ / "scan/root-item", std::string(8192, 'r'));
        writeFile(folder_ / "scan/other", std::string(1024, 'o'));
        installClient(BRISEL_CLIENT_EXECUTABLE, folder_ / "bin/brisel-helper-client", kClientGroup);
        fs::copy_file(BRISEL_POLKIT_POLICY, folder_ / "actions/omvara.BriselPrivilegedHelper.policy");
        helper_.emplace(folder_.path().string(), kClientGroup,
                        std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()}});
        // The installed client, on the test's own socket.
        const std::string wrapper = folder_ / "bin/client-on-test-socket";
        std::ofstream(wrapper) << "#!/bin/sh\nexec " << shellQuoted({folder_ / "bin/brisel-helper-client"})
                               << " \"$@\" --socket " << shellQuoted({helper_->socketPath()}) << "\n";
        ::chmod(wrapper.c_str(), 0755);
    }

    // The test's rule: the user may have items of scan/ moved into a Trash under data/.
    void allowMovesFromScan() {
        writeFile(folder_ / "rules/50-brisel-browser-test.rules", R"(
polkit.addRule(function(action, subject) {
  if (action.id != "omvara.BriselPrivilegedHelper.trash" || subject.user != "nobody") return polkit.Result.NOT_HANDLED;
  function under(detail, folder) { return action.lookup(detail).indexOf(folder + "/") == 0; }
  if (under("path", ")" + (folder_ / "scan") + R"(") && under("trash-directory", ")" +
                                                                      (folder_ / "data") + R"("))
    return polkit.Result.YES;
  return polkit.Result.NOT_HANDLED;
});
)");
    }

    void startPolkit() { polkit_.emplace(bus_, folder_.path().string(), folder_ / "actions", folder_ / "rules"); }

    std::unique_ptr<TmuxSession> startAsNobody() {
        return std::make_unique<TmuxSession>(
            folder_ / "scratch", 160, 16,
            std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", BRISEL_EXECUTABLE,
                                     "--apparent-size", "--helper-client", folder_ / "bin/client-on-test-socket",
                                     folder_ / "scan"},
            // The client's own agent finds polkit on the test's bus, as the helper does.
            std::map<std::string, std::string>{{"HOME", folder_ / "home"},
                                               {"XDG_DATA_HOME", folder_ / "data"},
                                               {"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()}});
    }

    // Selects root-item, asks for it to be moved, and agrees to administrator rights.
    void moveRootItem(const TmuxSession& session) {
        ASSERT_TRUE(session.waitFor("root-item")) << session.screen();
        session.sendKeys({"d"});
        ASSERT_TRUE(session.waitFor("Move 1 item (8.0 KiB) to the Trash?")) << session.screen();
        session.sendKeys({"y"});
        // The cause the user can act on: the folder, not the item.
        ASSERT_TRUE(session.waitFor("You cannot move it yourself: the folder it lies in (" + (folder_ / "scan") +
                                    ") is not writable by you."))
            << session.screen();
        ASSERT_TRUE(session.waitFor("Move it with administrator rights?")) << session.screen();
        session.sendKeys({"y"});
    }

    TempTree folder_{TreeAccess::Everyone};
    PrivateBus bus_{folder_.path().string()};
    std::optional<PolkitDaemon> polkit_;
    std::optional<HelperProcess> helper_;
};

TEST_F(BrowserThroughHelper, MovesAnItemThatIsNotYoursWhenPolkitAllowsIt) {
    allowMovesFromScan();
    startPolkit();
    const auto session = startAsNobody();
    moveRootItem(*session);
    ASSERT_TRUE(session->waitForGone("root-item")) << session->screen();
    const std::string screen = session->screen();
    EXPECT_NE(screen.find("5.0 KiB in 1 item"), std::string::npos) << screen;
    EXPECT_NE(screen.find("1 item (8.0 KiB) moved to the Trash"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(folder_ / "scan/root-item"));
    EXPECT_EQ(readFile(folder_ / "data/Trash/files/root-item"), std::string(8192, 'r'));
    EXPECT_NE(readFile(folder_ / "data/Trash/info/root-item.trashinfo").find("Path=" + (folder_ / "scan/root-item")),
              std::string::npos);
    session->sendKeys({"q"});
    EXPECT_EQ(session->waitForExit(), 0);
}

// Without the rule, polkit wants an administrator's password, which nobody can give here:
// refused, said in one line, and the item stays where it is and in the view.
TEST_F(BrowserThroughHelper, KeepsTheItemWhenPolkitRefuses) {
    startPolkit();
    const auto session = startAsNobody();
    moveRootItem(*session);
    // Whole, wrapped over the status lines: the item first, then the cause.
    ASSERT_TRUE(session->waitFor("authentication is required")) << session->screen();
    const std::string screen = session->screen();
    const std::vector<std::string> shown = lines(screen);
    const int first =
        rowOf(screen, " " + (folder_ / "scan/root-item") + " was not moved: administrator rights were not");
    ASSERT_GT(first, 0) << screen;
    for (int row = first; row < static_cast<int>(shown.size()); ++row) EXPECT_LE(shown[row].size(), 160u);
    EXPECT_NE(screen.find("13.0 KiB in 2 items"), std::string::npos) << screen;
    EXPECT_EQ(readFile(folder_ / "scan/root-item"), std::string(8192, 'r'));
    EXPECT_FALSE(fs::exists(folder_ / "data/Trash/files/root-item"));
    session->sendKeys({"q"});
    EXPECT_EQ(session->waitForExit(), 0);
}

}  // namespace
