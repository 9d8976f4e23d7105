// brisel-dock and brisel-defaults as a person runs them: the host draws the tile into a PNG file,
// brisel-defaults writes the choice and posts the change, and the file follows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/tool_process.h"
#include "image.h"
#include "property_list.h"
#include "test_environment.h"
#include "tile_pixels.h"

using namespace platform;

namespace {

const std::filesystem::path kBundlePath = DOCKTILE_BUNDLE_PATH;
const std::string kBriselDock = BRISEL_DOCK_PATH;
const std::string kBriselDefaults = BRISEL_DEFAULTS_PATH;

// Both tests and the parameterised cases start without a preferences file and with an empty output
// file. The host and the tools share the one open descriptor, so what they print can be checked
// together at the end.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove(TestEnvironment::preferencesFile());
        // O_TRUNC drops what an earlier test left, so printed() covers only the current one.
        // Standard output and error use this one descriptor and so share one file offset: writes
        // follow each other instead of overwriting.
        output_ = ::open((TestEnvironment::scratch() / "host-output.txt").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(output_, 0);
    }
    void TearDown() override { ::close(output_); }

    // Puts the program's own path first as argv[0]. A tool that cannot start or hangs gives -1, so
    // comparing with 0 catches that as well as a failing command.
    int defaults(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{kBriselDefaults};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runToExit(argv, kPatience, output_, output_);
    }

    // What the host and the tools printed, on either stream.
    static std::string printed() {
        // A separate open of the file reads from its start and leaves the offset that the running
        // programs write at alone.
        std::ifstream in(TestEnvironment::scratch() / "host-output.txt");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Polls the tile file until it shows expected, posting the change notification each time:
    // the host may not have registered its observer yet when it first draws the tile.
    bool postUntilShown(const std::filesystem::path& tile, const TilePixels& expected) const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // The tile is compared before the first post, so nothing is announced when it is right
        // already. A tile that cannot be read counts as different and is tried again.
        while (readTilePixels(tile) != expected) {
            // The deadline is tested first, so no further post goes out once it has passed. A
            // failing post ends the wait at once instead of using up the time.
            if (std::chrono::steady_clock::now() >= deadline || defaults({"post"}) != 0) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    int output_ = -1;
};

TEST_F(HostTest, TileFollowsTheChoiceThatBriselDefaultsWritesAndAnnounces) {
    const std::filesystem::path appIconFile = TestEnvironment::scratch() / "app-icon.png";
    // The icon goes through a PNG file so that the host and the reference drawings load the same
    // pixels from the same place.
    ASSERT_EQ(cairo_surface_write_to_png(solidImage(24, 24, 0x3366cc)->surface(), appIconFile.c_str()),
              CAIRO_STATUS_SUCCESS);
    const std::filesystem::path tile = TestEnvironment::scratch() / "host-tile.png";
    const NSSize size{48, 48};
    const TilePixels applicationIcon =
        renderReferenceTile(size, NSImage::imageWithContentsOfFile(appIconFile), nullptr);
    const TilePixels alternativeIcon = renderReferenceTile(
        size, NSImage::imageWithContentsOfFile(appIconFile),
        NSImage::imageWithContentsOfFile(kBundlePath / "Contents" / "Resources" / "AppIconSmallOld.png"));

    // The 48 given here has to match size above, or no drawing could equal the references.
    ToolProcess host(ToolLaunch{.args = {kBriselDock, "--bundle", kBundlePath.string(), "--out", tile.string(),
                                         "--size", "48", "--app-icon", appIconFile.string()},
                                .stdoutFd = output_,
                                .stderrFd = output_});
    ASSERT_TRUE(host.started());
    // Drawn at once, with no choice stored.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Running out of time is not reported here: the loop just ends, and the comparison below fails
    // because there is no tile to read.
    while (!std::filesystem::exists(tile) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(readTilePixels(tile), applicationIcon);

    ASSERT_EQ(defaults({"write", "BriselAppIcon", "v1"}), 0);
    EXPECT_TRUE(postUntilShown(tile, alternativeIcon));

    // Going back from v1 shows that the host also takes the alternative icon away again, not only
    // that it can put it up.
    ASSERT_EQ(defaults({"write", "BriselAppIcon", "v2"}), 0);
    EXPECT_TRUE(postUntilShown(tile, applicationIcon));

    ASSERT_EQ(::kill(host.pid(), SIGTERM), 0);
    // The host has to end with status 0 after SIGTERM. Waiting for it also means that anything it
    // prints while shutting down is in the file before printed() reads it.
    EXPECT_EQ(host.waitForExit(kPatience), 0);
    EXPECT_EQ(printed(), "");
}

TEST_F(HostTest, BriselDefaultsWritesTypedValuesAndDeletes) {
    ASSERT_EQ(defaults({"write", "number", "-int", "1"}), 0);
    ASSERT_EQ(defaults({"write", "flag", "-bool", "true"}), 0);
    // The value after -string is taken as text even though it looks like an option itself.
    ASSERT_EQ(defaults({"write", "text", "-string", "-int"}), 0);
    ASSERT_EQ(defaults({"write", "gone", "v1"}), 0);
    ASSERT_EQ(defaults({"delete", "gone"}), 0);

    int error = 0;
    // Reads the stored file directly, so the types are checked as written to disk and not as a
    // preferences call reports them.
    const auto stored = PropertyList::fromFile(TestEnvironment::preferencesFile(), error);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->dictionaryItem("number")->integerValue(), 1);
    EXPECT_EQ(stored->dictionaryItem("flag")->booleanValue(), true);
    EXPECT_EQ(stored->dictionaryItem("text")->stringValue(), "-int");
    EXPECT_EQ(stored->dictionaryItem("gone"), std::nullopt);
    EXPECT_EQ(printed(), "");
}

// In the cases below, status 2 goes with a command line that is wrong in itself, such as a size of
// 0 or a missing value, and status 1 with a well-formed one whose bundle or icon cannot be loaded.
struct BadCommandCase {
    std::string name;
    std::vector<std::string> argv;
    int status;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct.
void PrintTo(const BadCommandCase& bad, std::ostream* out) { *out << bad.name; }

class BadCommandTest : public HostTest, public ::testing::WithParamInterface<BadCommandCase> {};

TEST_P(BadCommandTest, ExitsWithAReason) {
    // The -1 for a program that did not start or finish matches neither 1 nor 2, so a hang cannot
    // pass as a refusal.
    EXPECT_EQ(runToExit(GetParam().argv, kPatience, output_, output_), GetParam().status);
    EXPECT_NE(printed(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BadCommandTest,
    ::testing::Values(
        BadCommandCase{"DockWithoutOut", {kBriselDock, "--bundle", kBundlePath.string()}, 2},
        BadCommandCase{"DockWithBadSize", {kBriselDock, "--bundle", "b", "--out", "t.png", "--size", "0"}, 2},
        BadCommandCase{"DockWithUnknownOption", {kBriselDock, "--bundel", "b", "--out", "t.png"}, 2},
        BadCommandCase{"DockWithMissingBundle", {kBriselDock, "--bundle", "/nonexistent", "--out", "t.png"}, 1},
        BadCommandCase{"DockWithUnreadableIcon",
                       {kBriselDock, "--bundle", kBundlePath.string(), "--out", "t.png", "--app-icon", "/nonexistent"},
                       1},
        BadCommandCase{"DefaultsWithoutCommand", {kBriselDefaults}, 2},
        BadCommandCase{"DefaultsWriteWithoutValue", {kBriselDefaults, "write", "BriselAppIcon"}, 2},
        BadCommandCase{"DefaultsWriteBadNumber", {kBriselDefaults, "write", "n", "-int", "one"}, 2}),
    [](const ::testing::TestParamInfo<BadCommandCase>& test) { return test.param.name; });

}  // namespace
