// The Linux stand-ins on their own: image scaling on a tile, the preferences store, and the
// notification center's matching.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "distributed_notification_center.h"
#include "dock_tile.h"
#include "image_view.h"
#include "main_queue_runner.h"
#include "operation_queue.h"
#include "preferences.h"
#include "property_list.h"
#include "test_environment.h"
#include "tile_pixels.h"

using namespace platform;

namespace {

// The top byte is alpha: solidImage's colour 0xff0000 shows up on a tile as 0xffff0000 where it is
// opaque.
constexpr std::uint32_t kOpaqueRed = 0xffff0000;
constexpr std::uint32_t kTransparent = 0x00000000;

// The right and bottom edges are exclusive. For WideUpInSquare the factor is the smaller of 80/40
// and 80/20, so 2; the image becomes 80 by 40, and half of the 40 rows left over puts top at 20
// and bottom at 60.
struct ScalingCase {
    const char* name;
    int imageWidth, imageHeight;
    int tileWidth, tileHeight;
    // Where the image must land, in whole pixels.
    int left, top, right, bottom;
};

void PrintTo(const ScalingCase& scaling, std::ostream* out) { *out << scaling.name; }

class ProportionalScalingTest : public ::testing::TestWithParam<ScalingCase> {};

// Checks the image's corners from inside and the tile just outside them.
void expectImageOnlyIn(const TilePixels& tile, const ScalingCase& c) {
    const int middleX = (c.left + c.right) / 2;
    const int middleY = (c.top + c.bottom) / 2;
    EXPECT_EQ(tile.at(c.left, c.top), kOpaqueRed);
    // The last pixel inside is one before the exclusive edges.
    EXPECT_EQ(tile.at(c.right - 1, c.bottom - 1), kOpaqueRed);
    EXPECT_EQ(tile.at(middleX, middleY), kOpaqueRed);
    // Without a margin, left - 1 would lie outside the tile. A centred image has the same margin
    // on both sides, so one test covers both: TallUpInWide checks columns 34 and 65.
    if (c.left > 0) {
        EXPECT_EQ(tile.at(c.left - 1, middleY), kTransparent);
        EXPECT_EQ(tile.at(c.right, middleY), kTransparent);
    }
    // The same for rows: WideUpInSquare looks at 19 and 60.
    if (c.top > 0) {
        EXPECT_EQ(tile.at(middleX, c.top - 1), kTransparent);
        EXPECT_EQ(tile.at(middleX, c.bottom), kTransparent);
    }
}

TEST_P(ProportionalScalingTest, ImageViewFitsItsImageAndCentresIt) {
    const ScalingCase& c = GetParam();
    const NSSize size{static_cast<double>(c.tileWidth), static_cast<double>(c.tileHeight)};
    // No application icon is given, so red pixels can only come from the content view.
    NSDockTile tile(size, TestEnvironment::scratch() / "scaled.png", nullptr);
    // The view covers the whole tile, which makes the tile's size the one that the image is fitted
    // to.
    auto view = std::make_shared<NSImageView>(NSRect{{0, 0}, size});
    view->setImage(solidImage(c.imageWidth, c.imageHeight, 0xff0000));
    view->setImageScaling(NSImageScaleProportionallyUpOrDown);
    tile.setContentView(view);
    tile.display();

    const std::optional<TilePixels> shown = readTilePixels(tile.outputFile());
    ASSERT_TRUE(shown);
    // The size is settled before single pixels are read, so the coordinates of the case are known
    // to lie on the tile.
    ASSERT_EQ(shown->width, c.tileWidth);
    ASSERT_EQ(shown->height, c.tileHeight);
    expectImageOnlyIn(*shown, c);
}

// Here the tile gets the image as its application icon and no content view, and the same cases
// must give the same placement.
TEST_P(ProportionalScalingTest, TileWithoutContentViewFitsTheApplicationIconTheSameWay) {
    const ScalingCase& c = GetParam();
    NSDockTile tile({static_cast<double>(c.tileWidth), static_cast<double>(c.tileHeight)},
                    TestEnvironment::scratch() / "icon.png", solidImage(c.imageWidth, c.imageHeight, 0xff0000));
    tile.display();

    const std::optional<TilePixels> shown = readTilePixels(tile.outputFile());
    ASSERT_TRUE(shown);
    expectImageOnlyIn(*shown, c);
}

// Each case ends on whole pixels, so no blended edge disturbs the exact colour checks.
// TallUpInWide scales by the smaller of 100/20 and 60/40, so 1.5, giving 30 by 60; the margin is
// (100 - 30) / 2 = 35, and right is 65.
INSTANTIATE_TEST_SUITE_P(Sizes, ProportionalScalingTest,
                         ::testing::Values(ScalingCase{"SquareUp", 10, 10, 64, 64, 0, 0, 64, 64},
                                           ScalingCase{"SquareDown", 256, 256, 64, 64, 0, 0, 64, 64},
                                           ScalingCase{"WideUpInSquare", 40, 20, 80, 80, 0, 20, 80, 60},
                                           ScalingCase{"WideDownInSquare", 200, 100, 80, 80, 0, 20, 80, 60},
                                           ScalingCase{"TallUpInWide", 20, 40, 100, 60, 35, 0, 65, 60}),
                         [](const ::testing::TestParamInfo<ScalingCase>& test) {
                             return std::string(test.param.name);
                         });

TEST(DockTileTest, DisplayIntoAMissingFolderSaysWhy) {
    NSDockTile tile({16, 16}, TestEnvironment::scratch() / "no-such-folder" / "tile.png", nullptr);
    // A failed write does not end the program; the reason is left in lastDisplayError(), and it
    // has to contain the path.
    tile.display();
    EXPECT_NE(tile.lastDisplayError().find("no-such-folder"), std::string::npos) << tile.lastDisplayError();
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove(TestEnvironment::preferencesFile()); }

    // Passing nullopt removes the key. A failed ASSERT leaves only this helper, not the test that
    // called it, but still marks the test as failed.
    static void set(const std::string& key, const std::optional<PropertyList>& value) {
        std::string error;
        ASSERT_TRUE(CFPreferencesSetAppValue(key, value, kAppID, error)) << error;
    }

    // Synchronising first makes the value come from the file as it is now. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    static std::optional<PropertyList> readAfresh(const std::string& key) {
        EXPECT_TRUE(CFPreferencesAppSynchronize(kAppID));
        return CFPreferencesCopyAppValue(key, kAppID);
    }

    static void writeFile(const std::string& contents) {
        // The temporary stream closes at the end of the statement, so the contents are in the file
        // before the next call reads it.
        std::ofstream(TestEnvironment::preferencesFile(), std::ios::trunc) << contents;
    }

    static std::string fileContents() {
        std::ifstream in(TestEnvironment::preferencesFile());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static constexpr const char* kAppID = "omvara.Brisel";
};

TEST_F(PreferencesTest, ValuesKeepTheirTypes) {
    set("text", PropertyList::string("1"));
    set("number", PropertyList::integer(1));
    set("flag", PropertyList::boolean(true));

    const auto text = readAfresh("text");
    const auto number = readAfresh("number");
    const auto flag = readAfresh("flag");
    ASSERT_TRUE(text && number && flag);
    EXPECT_EQ(text->stringValue(), "1");
    // Types are not converted into each other: the text "1" is no integer, and the integer 1 below
    // is no text.
    EXPECT_EQ(text->integerValue(), std::nullopt);
    EXPECT_EQ(number->integerValue(), 1);
    EXPECT_EQ(number->stringValue(), std::nullopt);
    EXPECT_EQ(flag->booleanValue(), true);
    EXPECT_EQ(flag->stringValue(), std::nullopt);
}

TEST_F(PreferencesTest, SynchroniseSeesWhatAnotherWriterChanged) {
    set("BriselAppIcon", PropertyList::string("v1"));
    EXPECT_EQ(readAfresh("BriselAppIcon")->stringValue(), "v1");

    // Writes past the preferences functions, as another program would, so only synchronising can
    // bring the new value in.
    writeFile(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>BriselAppIcon</key><string>v2</string></dict></plist>\n");
    EXPECT_EQ(readAfresh("BriselAppIcon")->stringValue(), "v2");

    // A missing file is an empty store and not an error: readAfresh() still expects synchronising
    // to succeed.
    std::filesystem::remove(TestEnvironment::preferencesFile());
    EXPECT_EQ(readAfresh("BriselAppIcon"), std::nullopt);
}

TEST_F(PreferencesTest, RemovingAKeyKeepsTheOthers) {
    set("BriselAppIcon", PropertyList::string("v1"));
    set("other", PropertyList::string("kept"));
    set("BriselAppIcon", std::nullopt);

    EXPECT_EQ(readAfresh("BriselAppIcon"), std::nullopt);
    EXPECT_EQ(readAfresh("other")->stringValue(), "kept");
}

TEST_F(PreferencesTest, DamagedFileReadsAsNoValuesAndIsNeverOverwritten) {
    // The first text is cut off and is not well-formed XML; the second is well-formed, but its top
    // value is a string where a dictionary is needed.
    for (const std::string damaged : {"<plist><dict><key>BriselAppIcon</key>", "<plist><string>v1</string></plist>"}) {
        writeFile(damaged);
        EXPECT_FALSE(CFPreferencesAppSynchronize(kAppID)) << damaged;
        EXPECT_EQ(CFPreferencesCopyAppValue("BriselAppIcon", kAppID), std::nullopt) << damaged;

        std::string error;
        EXPECT_FALSE(CFPreferencesSetAppValue("BriselAppIcon", PropertyList::string("v1"), kAppID, error));
        EXPECT_NE(error.find("left unchanged"), std::string::npos) << error;
        // Compares the whole text after the refused write, so even a partial change would show.
        EXPECT_EQ(fileContents(), damaged);
    }
}

TEST_F(PreferencesTest, ApplicationIdThatIsNotAFileNameHasNoStore) {
    std::string error;
    // Used as part of a path, this id would climb out of the folder that holds the preferences.
    EXPECT_FALSE(CFPreferencesSetAppValue("key", PropertyList::string("v"), "../escape", error));
    EXPECT_FALSE(std::filesystem::exists(TestEnvironment::scratch() / "escape.plist"));
    EXPECT_FALSE(CFPreferencesAppSynchronize("../escape"));
}

TEST(DistributedNotificationCenterTest, ObserverWithAnObjectSeesOnlyThatObjectsNotifications) {
    NSDistributedNotificationCenter& center = NSDistributedNotificationCenter::defaultCenter();
    // Quotes, commas and backslashes would end or change a match-rule value if they went in as
    // they are.
    const std::vector<std::pair<std::string, std::string>> namesAndObjects{
        {"omvara.Brisel.Tests.Plain", "object"},
        {"omvara.Brisel.Tests.It's", "a'b"},
        {"omvara.Brisel.Tests.It's, a \\ b", "a,'b"},
    };
    for (const auto& [name, object] : namesAndObjects) {
        std::vector<std::string> seen;
        // The block writes to seen, which lives for one round only, so the observer must be
        // removed before the round ends. A notification without an object would be recorded as
        // "none" instead of going unnoticed.
        const auto observer = center.addObserverForName(
            name, object, NSOperationQueue::mainQueue(),
            [&](const NSNotification& notification) { seen.push_back(notification.object.value_or("none")); });

        std::string error;
        // Only the first of the three may arrive. The second, "a", is what would be left of "a'b"
        // or "a,'b" if the value were cut at its first special character.
        for (const std::optional<std::string>& posted :
             {std::optional<std::string>(object), std::optional<std::string>("a"), std::optional<std::string>()}) {
            ASSERT_TRUE(center.postNotificationName(name, posted, error)) << error;
        }
        // One name is a character longer and the next a character shorter, so matching by prefix
        // would let one of them through.
        ASSERT_TRUE(center.postNotificationName(name + "x", object, error)) << error;
        ASSERT_TRUE(center.postNotificationName(name.substr(0, name.size() - 1), object, error)) << error;
        ASSERT_TRUE(deliverPostedNotifications());
        EXPECT_EQ(seen, std::vector<std::string>{object}) << name;

        center.removeObserver(observer);
        ASSERT_TRUE(center.postNotificationName(name, object, error)) << error;
        // The queue has to run again before counting; otherwise the count would stay at 1 just
        // because nothing had been delivered yet.
        ASSERT_TRUE(deliverPostedNotifications());
        EXPECT_EQ(seen.size(), 1u) << name;
    }
}

}  // namespace
