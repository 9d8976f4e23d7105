// The plug-in as the Dock sees it: loaded from the built bundle, handed tiles, and driven by the
// preference and the change notification over the private session bus.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle.h"
#include "support/tool_process.h"
#include "counting_dock_tile.h"
#include "distributed_notification_center.h"
#include "dock_tile_plug_in.h"
#include "main_queue_runner.h"
#include "operation_queue.h"
#include "preferences.h"
#include "property_list.h"
#include "test_environment.h"
#include "tile_pixels.h"

using namespace platform;

namespace {

const std::filesystem::path kBundlePath = DOCKTILE_BUNDLE_PATH;
constexpr const char* kChangeNotification = "omvara.Brisel.DockIconPreferenceChanged";
constexpr double kSide = 64;

// Tests store a choice, load the plug-in from its bundle and hand it a tile that counts its
// redraws. The result is judged by that count and by comparing the tile's PNG file with a
// reference drawing.
class DockTilePlugInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A choice left by an earlier test would decide what the first drawing shows.
        std::filesystem::remove(TestEnvironment::preferencesFile());
        alternativeIcon =
            NSImage::imageWithContentsOfFile(kBundlePath / "Contents" / "Resources" / "AppIconSmallOld.png");
        // Without this image the alternative reference would be drawn with a null icon, just like
        // the application icon's reference, and the comparisons would no longer tell the two
        // apart.
        ASSERT_TRUE(alternativeIcon);
    }

    static std::shared_ptr<NSDockTilePlugIn> loadPlugIn(const std::filesystem::path& bundlePath = kBundlePath) {
        const std::shared_ptr<NSBundle> bundle = NSBundle::bundleWithPath(bundlePath);
        if (!bundle) {
            ADD_FAILURE() << "no bundle at " << bundlePath;
            return nullptr;
        }
        std::string error;
        // The cast gives null both when no object was made and when the object is not a dock tile
        // plug-in, so one check covers both.
        const auto plugIn = std::dynamic_pointer_cast<NSDockTilePlugIn>(bundle->makePrincipalObject(error));
        EXPECT_TRUE(plugIn) << error;
        return plugIn;
    }

    // Each tile draws into a file of its own, even when all tests run in one process.
    std::shared_ptr<CountingDockTile> makeTile(const std::string& name, double side = kSide) const {
        // The counter is static because GoogleTest makes a new fixture for each test; a member
        // would start again and give two tests the same file name.
        static int tilesMade = 0;
        const std::string file = name + "-" + std::to_string(++tilesMade) + ".png";
        return std::make_shared<CountingDockTile>(NSSize{side, side}, TestEnvironment::scratch() / file, appIcon);
    }

    static std::optional<TilePixels> shown(const NSDockTile& tile) { return readTilePixels(tile.outputFile()); }

    TilePixels applicationIconTile(double side = kSide) const {
        return renderReferenceTile({side, side}, appIcon, nullptr);
    }

    TilePixels alternativeIconTile(double side = kSide) const {
        return renderReferenceTile({side, side}, appIcon, alternativeIcon);
    }

    // Only stores the value and posts nothing, so a tile that has been drawn already needs a
    // notification before it can follow.
    static void setIconChoice(const std::optional<PropertyList>& value) {
        std::string error;
        ASSERT_TRUE(CFPreferencesSetAppValue("BriselAppIcon", value, "omvara.Brisel", error)) << error;
    }

    static void post(const std::string& name) {
        std::string error;
        ASSERT_TRUE(NSDistributedNotificationCenter::defaultCenter().postNotificationName(name, std::nullopt, error))
            << error;
    }

    // Posts the change notification from this process and returns once every observer has had it.
    static void postChangeAndSettle() {
        post(kChangeNotification);
        // After this a test may also check that nothing happened: a redraw still to come can no
        // longer be mistaken for none.
        EXPECT_TRUE(deliverPostedNotifications());
    }

    // Meant for notifications sent over another connection, where the sentinel of
    // deliverPostedNotifications() says nothing about the order of arrival. It reads the tile's
    // file again on each turn of the loop until the pixels match.
    bool waitUntilShown(const NSDockTile& tile, const TilePixels& expected) {
        return runMainQueueUntil([&] { return shown(tile) == expected; });
    }

    std::shared_ptr<NSImage> appIcon = solidImage(16, 16, 0x20c040);
    std::shared_ptr<NSImage> alternativeIcon;
};

struct IconChoiceCase {
    std::string name;
    std::optional<PropertyList> stored;
    bool showsAlternativeIcon;
};

void PrintTo(const IconChoiceCase& choice, std::ostream* out) { *out << choice.name; }

class IconChoiceTest : public DockTilePlugInTest, public ::testing::WithParamInterface<IconChoiceCase> {};

// The choice is stored before the plug-in gets the tile, and no notification is posted, so
// setDockTile() itself has to read it and draw.
TEST_P(IconChoiceTest, TileShowsTheIconThatTheStoredChoiceSelects) {
    setIconChoice(GetParam().stored);
    const auto plugIn = loadPlugIn();
    const auto tile = makeTile("tile");
    plugIn->setDockTile(tile);

    EXPECT_EQ(tile->displays, 1);
    // The alternative icon is shown through a content view; for the application icon the tile has
    // none and draws its own.
    EXPECT_EQ(tile->contentView() != nullptr, GetParam().showsAlternativeIcon);
    EXPECT_EQ(shown(*tile), GetParam().showsAlternativeIcon ? alternativeIconTile() : applicationIconTile());
}

INSTANTIATE_TEST_SUITE_P(
    StoredValues, IconChoiceTest,
    ::testing::Values(IconChoiceCase{"NoValue", std::nullopt, false},
                      IconChoiceCase{"PlainV1", PropertyList::string("v1"), true},
                      IconChoiceCase{"JsonV1", PropertyList::string("\"v1\""), true},
                      IconChoiceCase{"JsonV1InWhiteSpace", PropertyList::string(" \t\r\n\"v1\"\n "), true},
                      IconChoiceCase{"JsonV1WithEscape", PropertyList::string("\"v\\u0031\""), true},
                      IconChoiceCase{"UpperCaseV1", PropertyList::string("V1"), false},
                      IconChoiceCase{"JsonUpperCaseV1", PropertyList::string("\"V1\""), false},
                      IconChoiceCase{"V2", PropertyList::string("v2"), false},
                      IconChoiceCase{"LeadingSpaceV1", PropertyList::string(" v1"), false},
                      IconChoiceCase{"JsonSpaceInsideQuotes", PropertyList::string("\" v1\""), false},
                      IconChoiceCase{"JsonArrayHoldingV1", PropertyList::string("[\"v1\"]"), false},
                      IconChoiceCase{"JsonV1WithTrailingText", PropertyList::string("\"v1\" x"), false},
                      IconChoiceCase{"EmptyText", PropertyList::string(""), false},
                      IconChoiceCase{"NumberOne", PropertyList::integer(1), false},
                      IconChoiceCase{"BooleanTrue", PropertyList::boolean(true), false}),
    [](const ::testing::TestParamInfo<IconChoiceCase>& test) { return test.param.name; });

TEST_F(DockTilePlugInTest, AlternativeIconIsScaledToTilesSmallerAndLargerThanItself) {
    setIconChoice(PropertyList::string("v1"));
    const auto plugIn = loadPlugIn();
    // One plug-in object serves both tiles in turn, so each call to setDockTile() has to fit the
    // icon to the new tile's size.
    for (const double side : {32.0, 300.0}) {
        const auto tile = makeTile("tile", side);
        plugIn->setDockTile(tile);
        EXPECT_EQ(shown(*tile), alternativeIconTile(side)) << side;
    }
}

TEST_F(DockTilePlugInTest, BundleWithoutTheImageShowsTheApplicationIcon) {
    const std::filesystem::path copy = TestEnvironment::scratch() / "NoImage.docktileplugin";
    // The copy gets the property list and the executable but no Resources folder, so the plug-in
    // loads and then finds no image.
    std::filesystem::create_directories(copy / "Contents" / "MacOS");
    std::filesystem::copy_file(kBundlePath / "Contents" / "Info.plist", copy / "Contents" / "Info.plist");
    std::filesystem::copy_file(kBundlePath / "Contents" / "MacOS" / "BriselDockTilePlugin",
                               copy / "Contents" / "MacOS" / "BriselDockTilePlugin");
    // The stored choice asks for the alternative icon, so only the missing image can explain why
    // the application icon is shown.
    setIconChoice(PropertyList::string("v1"));

    const auto plugIn = loadPlugIn(copy);
    const auto tile = makeTile("tile");
    plugIn->setDockTile(tile);

    EXPECT_EQ(tile->displays, 1);
    EXPECT_EQ(tile->contentView(), nullptr);
    EXPECT_EQ(shown(*tile), applicationIconTile());
}

TEST_F(DockTilePlugInTest, ChangeNotificationRedrawsTheTileWithoutANewTile) {
    const auto plugIn = loadPlugIn();
    const auto tile = makeTile("tile");
    plugIn->setDockTile(tile);
    ASSERT_EQ(shown(*tile), applicationIconTile());

    // The value must be stored before the notification goes out, because the plug-in looks it up
    // when the notification reaches it.
    setIconChoice(PropertyList::string("v1"));
    postChangeAndSettle();
    // One redraw came from setDockTile() and one from the notification.
    EXPECT_EQ(tile->displays, 2);
    EXPECT_EQ(shown(*tile), alternativeIconTile());

    // Removing the value has to bring the application icon back just as another value would.
    setIconChoice(std::nullopt);
    postChangeAndSettle();
    EXPECT_EQ(tile->displays, 3);
    EXPECT_EQ(shown(*tile), applicationIconTile());
}

TEST_F(DockTilePlugInTest, ChangeNotificationFromAnotherProcessCounts) {
    const auto plugIn = loadPlugIn();
    const auto tile = makeTile("tile");
    plugIn->setDockTile(tile);
    // The tile has been drawn by now, so the alternative icon can appear only if the notification
    // from outside arrives.
    setIconChoice(PropertyList::string("v1"));

    // The line the README gives for posting by hand.
    ASSERT_EQ(
        runToExit({"dbus-send", "--session", "--type=signal", "/omvara/DistributedNotificationCenter",
                   "omvara.DistributedNotificationCenter.Notification", std::string("string:") + kChangeNotification},
                  kPatience),
        0);
    // dbus-send may have ended before its signal gets here, so the test waits for the pixels
    // instead of settling once.
    EXPECT_TRUE(waitUntilShown(*tile, alternativeIconTile()));
}

TEST_F(DockTilePlugInTest, ChangeNotificationFromAnySenderObjectCounts) {
    const auto plugIn = loadPlugIn();
    const auto tile = makeTile("tile");
    plugIn->setDockTile(tile);
    setIconChoice(PropertyList::string("v1"));

    // A connection of its own, naming a sender object that nobody asked for.
    sd_bus* otherSender = nullptr;
    ASSERT_GE(sd_bus_open_user(&otherSender), 0);
    // The two strings are the notification's name and its sender object. From here to the close
    // the checks are EXPECT, so the connection is released even when one of them fails.
    EXPECT_GE(
        sd_bus_emit_signal(otherSender, NSDistributedNotificationCenter::kObjectPath,
                           NSDistributedNotificationCenter::kInterface, NSDistributedNotificationCenter::kSignalMember,
                           "ss", kChangeNotification, "some.other.Sender"),
        0);
    // Pushes the queued signal out and reports whether that worked, before the connection is
    // closed.
    EXPECT_GE(sd_bus_flush(otherSender), 0);
    sd_bus_flush_close_unref(otherSender);

    EXPECT_TRUE(waitUntilShown(*tile, alternativeIconTile()));
}

TEST_F(DockTilePlugInTest, NilTileRemovesTheObserverAndLeavesTheOldTileAsItWas) {
    setIconChoice(PropertyList::string("v1"));
    const auto plugIn = loadPlugIn();
    const auto tile = makeTile("tile");
    plugIn->setDockTile(tile);
    // Kept to check later that the tile still has this very view and not an equal new one.
    const std::shared_ptr<NSView> lastContentView = tile->contentView();
    ASSERT_NE(lastContentView, nullptr);

    plugIn->setDockTile(nullptr);
    // This choice would bring the application icon back, so the alternative icon still being there
    // at the end shows that the old tile was not touched.
    setIconChoice(PropertyList::string("v2"));
    postChangeAndSettle();

    EXPECT_EQ(tile->displays, 1);
    EXPECT_EQ(tile->contentView(), lastContentView);
    EXPECT_EQ(shown(*tile), alternativeIconTile());
}

TEST_F(DockTilePlugInTest, SecondTileKeepsOneObserverThatUpdatesTheSecondTile) {
    const auto plugIn = loadPlugIn();
    const auto first = makeTile("first");
    const auto second = makeTile("second");
    plugIn->setDockTile(first);
    plugIn->setDockTile(second);
    // Both counts are fixed before the change, so a later redraw can be put down to the
    // notification alone.
    ASSERT_EQ(first->displays, 1);
    ASSERT_EQ(second->displays, 1);

    setIconChoice(PropertyList::string("v1"));
    postChangeAndSettle();

    // The first tile is let go when the second is set: it keeps its one drawing and the icon from
    // before the change. An observer left over from it would raise one of the two counts by one
    // more.
    EXPECT_EQ(first->displays, 1);
    EXPECT_EQ(second->displays, 2);  // one observer: one redraw per notification
    EXPECT_EQ(shown(*first), applicationIconTile());
    EXPECT_EQ(shown(*second), alternativeIconTile());
}

TEST_F(DockTilePlugInTest, NotificationAfterTeardownDoesNothing) {
    auto plugIn = loadPlugIn();
    const auto tile = makeTile("tile");
    plugIn->setDockTile(tile);
    // A weak pointer watches the object without keeping it alive.
    const std::weak_ptr<NSDockTilePlugIn> gone = plugIn;

    // This should be the last reference. If the observer's block or the tile held another, the
    // object would live on and the next check would fail.
    plugIn.reset();
    ASSERT_TRUE(gone.expired()) << "the observer's block must hold the plug-in weakly";
    setIconChoice(PropertyList::string("v1"));
    // Runs the queue with the plug-in gone, so a block that still used it would be caught here,
    // and a redraw would show in the count.
    postChangeAndSettle();

    EXPECT_EQ(tile->displays, 1);
    EXPECT_EQ(shown(*tile), applicationIconTile());
}

TEST_F(DockTilePlugInTest, BundleNamesItsPrincipalClassAndMakesNoOtherClass) {
    const std::shared_ptr<NSBundle> bundle = NSBundle::bundleWithPath(kBundlePath);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("NSPrincipalClass"), "MyAppDockTilePlugin_omvara_brisel");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleIdentifier"), "omvara.BriselDockTilePlugin");
    // The image is looked up by its name without the .png extension.
    EXPECT_TRUE(bundle->imageForResource("AppIconSmallOld"));

    // RTLD_NOW resolves the functions the library needs at once, so a missing one fails here and
    // not in a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    void* executable =
        dlopen((kBundlePath / "Contents" / "MacOS" / "BriselDockTilePlugin").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(executable, nullptr) << dlerror();
    auto* makeInstance = reinterpret_cast<BundleMakeInstanceFunction*>(dlsym(executable, kBundleMakeInstanceSymbol));
    ASSERT_NE(makeInstance, nullptr);
    // The factory function answers a class name that is not its own, and a null name, with null
    // instead of making an object.
    EXPECT_EQ(makeInstance("NSObject"), nullptr);
    EXPECT_EQ(makeInstance(nullptr), nullptr);
}

}  // namespace
