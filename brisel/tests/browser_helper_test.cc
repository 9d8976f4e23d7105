// An item that is not the user's, as uid 65534, through the real helper and its installed
// client: brisel asks, hands the terminal to the client, and shows the outcome.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "helper_process.h"
#include "temporary_folder.h"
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
        for (const char* name : {"bin", "scratch", "scan", "home", "data"}) fs::create_directories(folder_ / name);
        own(folder_ / "home", kNobody);
        own(folder_ / "data", kNobody);
        // Root's item in root's folder: the user may read it but not move it.
        writeFile(folder_ / "scan/root-item", std::string(8192, 'r'));
        writeFile(folder_ / "scan/other", std::string(1024, 'o'));
        installClient(BRISEL_CLIENT_EXECUTABLE, folder_ / "bin/brisel-helper-client", kClientGroup);
        helper_.emplace(folder_.path().string(), kClientGroup, std::map<std::string, std::string>{});
        // The installed client, on the test's own socket.
        const std::string wrapper = folder_ / "bin/client-on-test-socket";
        std::ofstream(wrapper) << "#!/bin/sh\nexec " << shellQuoted({folder_ / "bin/brisel-helper-client"})
                               << " \"$@\" --socket " << shellQuoted({helper_->socketPath()}) << "\n";
        ::chmod(wrapper.c_str(), 0755);
    }

    std::unique_ptr<TmuxSession> startAsNobody() {
        return std::make_unique<TmuxSession>(
            folder_ / "scratch", 100, 16,
            std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     BRISEL_EXECUTABLE, "--helper-client", folder_ / "bin/client-on-test-socket",
                                     folder_ / "scan"},
            std::map<std::string, std::string>{{"HOME", folder_ / "home"}, {"XDG_DATA_HOME", folder_ / "data"}});
    }

    // Selects root-item, asks for it to be moved, and agrees to administrator rights.
    void moveRootItem(const TmuxSession& session) {
        ASSERT_TRUE(session.waitFor("root-item")) << session.screen();
        session.sendKeys({"d"});
        ASSERT_TRUE(session.waitFor("Move \"root-item\" (8.0 KiB) to the Trash?")) << session.screen();
        session.sendKeys({"y"});
        ASSERT_TRUE(session.waitFor("root-item is not yours to move. Move it with administrator rights?"))
            << session.screen();
        session.sendKeys({"y"});
    }

    TemporaryFolder folder_;
    std::optional<HelperProcess> helper_;
};

TEST_F(BrowserThroughHelper, MovesAnItemThatIsNotYoursWithAdministratorRights) {
    const auto session = startAsNobody();
    moveRootItem(*session);
    ASSERT_TRUE(session->waitForGone("root-item")) << session->screen();
    const std::string screen = session->screen();
    EXPECT_NE(screen.find("1.0 KiB in 1 item"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(folder_ / "scan/root-item"));
    EXPECT_EQ(readFile(folder_ / "data/Trash/files/root-item"), std::string(8192, 'r'));
    EXPECT_NE(readFile(folder_ / "data/Trash/info/root-item.trashinfo").find("Path=" + (folder_ / "scan/root-item")),
              std::string::npos);
    session->sendKeys({"q"});
    EXPECT_EQ(session->waitForExit(), 0);
}

}  // namespace
