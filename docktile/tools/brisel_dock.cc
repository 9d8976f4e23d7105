// brisel-dock: stands in for the Dock. Loads a dock tile plug-in bundle, makes its principal
// class, hands it a tile that renders into a PNG file, and runs the main queue until SIGINT or
// SIGTERM, when it hands the plug-in nil and exits.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brisel_version.h"
#include "bundle.h"
#include "default_app_icon.h"
#include "distributed_notification_center.h"
#include "dock_tile.h"
#include "dock_tile_plug_in.h"
#include "operation_queue.h"

using namespace platform;

namespace {

// At four bytes a pixel, a tile of this side takes 4096 * 4096 * 4 bytes, or 64 MiB.
constexpr int kLargestSize = 4096;

// An empty bundle or out path means that the option was not given; size has a default, and without
// appIcon the built-in icon is drawn.
struct Options {
    std::filesystem::path bundle;
    std::filesystem::path out;
    int size = 128;
    std::optional<std::filesystem::path> appIcon;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "brisel-dock: %s\n", message.c_str());
    return 1;
}

int usage(const std::string& message) {
    std::fprintf(stderr,
                 "brisel-dock: %s\n"
                 "usage: brisel-dock --bundle PATH --out TILE.png [--size N] [--app-icon PNG]\n"
                 "       brisel-dock --version\n",
                 message.c_str());
    return 2;
}

// The whole text must be a number in range: "128" gives 128, while "0", "4097" and "64px" give
// nullopt.
std::optional<int> parseSize(std::string_view text) {
    int size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc() || end != text.data() + text.size() || size < 1 || size > kLargestSize) {
        return std::nullopt;
    }
    return size;
}

// Fills options from the command line; the text of the first problem otherwise.
std::optional<std::string> parseOptions(int argc, char** argv, Options& options) {
    // Options come in pairs of name and value, hence the step of two. When an option is repeated,
    // the last value wins.
    for (int i = 1; i < argc; i += 2) {
        const std::string_view option = argv[i];
        // With "--bundle A --out", argc is 4 and the second pair starts at 3, so index 4 holds no
        // value.
        if (i + 1 >= argc) {
            return "missing value after " + std::string(option);
        }
        const char* value = argv[i + 1];
        if (option == "--bundle") {
            options.bundle = value;
        } else if (option == "--out") {
            options.out = value;
        } else if (option == "--app-icon") {
            options.appIcon = value;
        } else if (option == "--size") {
            const std::optional<int> size = parseSize(value);
            if (!size) {
                return "--size takes a whole number from 1 to " + std::to_string(kLargestSize);
            }
            options.size = *size;
        } else {
            return "unknown option " + std::string(option);
        }
    }
    // Tested after the loop because the options may come in any order. An empty value counts as
    // missing.
    if (options.bundle.empty() || options.out.empty()) {
        return std::string("--bundle and --out are required");
    }
    return std::nullopt;
}

// The user data is a bare pointer to the plug-in. It stays valid because main keeps its shared_ptr
// until sd_event_loop has returned.
int onStopSignal(sd_event_source* source, const signalfd_siginfo*, void* plugIn) {
    static_cast<NSDockTilePlugIn*>(plugIn)->setDockTile(nullptr);
    // Ends the loop with code 0, which sd_event_loop returns in main as a normal finish.
    return sd_event_exit(sd_event_source_get_event(source), 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("brisel-dock %s\n", BRISEL_VERSION);
        return 0;
    }
    Options options;
    if (const std::optional<std::string> problem = parseOptions(argc, argv, options)) {
        return usage(*problem);
    }

    // Taken by the loop rather than by default handlers, so the plug-in can be let go first.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // sd-event takes signals through a signalfd, so they must be blocked before
    // sd_event_add_signal. Blocking them ahead of loading the plug-in also lets threads started
    // later inherit the mask, and a signal that comes early stays pending until the loop runs.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    sd_event* loop = NSOperationQueue::mainQueue().event();
    if (loop == nullptr) {
        return fail("cannot make the main event loop");
    }
    // The error is a negative errno value, so it is negated for strerror. Without a bus the
    // program stops before it loads any plug-in code.
    if (const int error = NSDistributedNotificationCenter::defaultCenter().connectionError()) {
        return fail(std::string("no D-Bus session bus: ") + std::strerror(-error));
    }

    const std::shared_ptr<NSImage> appIcon =
        options.appIcon ? NSImage::imageWithContentsOfFile(*options.appIcon) : drawDefaultAppIcon();
    // drawDefaultAppIcon never returns null, so a null icon means that --app-icon was given and
    // appIcon can be dereferenced for the message.
    if (!appIcon) {
        return fail("cannot read the PNG image " + options.appIcon->string());
    }
    const std::shared_ptr<NSBundle> bundle = NSBundle::bundleWithPath(options.bundle);
    if (!bundle) {
        return fail(options.bundle.string() + " is not a bundle: no readable Contents/Info.plist");
    }
    std::string error;
    const std::shared_ptr<NSObject> principal = bundle->makePrincipalObject(error);
    if (!principal) {
        return fail(error);
    }
    // Gives null when the bundle's principal class is of another kind; otherwise both pointers
    // share ownership of the one object.
    const std::shared_ptr<NSDockTilePlugIn> plugIn = std::dynamic_pointer_cast<NSDockTilePlugIn>(principal);
    if (!plugIn) {
        return fail("the principal class of " + options.bundle.string() + " is not a dock tile plug-in");
    }

    // With no place given for the source, the loop itself owns it, so there is nothing to release
    // here. Both signals are watched before the plug-in gets its tile.
    if (sd_event_add_signal(loop, nullptr, SIGINT, &onStopSignal, plugIn.get()) < 0 ||
        sd_event_add_signal(loop, nullptr, SIGTERM, &onStopSignal, plugIn.get()) < 0) {
        return fail("cannot watch for SIGINT and SIGTERM");
    }

    const double side = options.size;
    const auto tile = std::make_shared<NSDockTile>(NSSize{side, side}, options.out, appIcon);
    plugIn->setDockTile(tile);
    // A display error recorded during the handover ends the run at once. The plug-in is handed nil
    // first, as it is on a stop signal, so that it can let go of the tile.
    if (!tile->lastDisplayError().empty()) {
        plugIn->setDockTile(nullptr);
        return fail(tile->lastDisplayError());
    }
    // A negative result is an errno value from the loop itself; a stop signal gives 0.
    const int result = sd_event_loop(loop);
    return result < 0 ? fail(std::string("main loop failed: ") + std::strerror(-result)) : 0;
}
