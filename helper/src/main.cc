// omvara.BriselPrivilegedHelper: serves PrivilegedHelperProtocol to the
// authorized client over the service's socket, as root.
//
//   omvara.BriselPrivilegedHelper [--socket PATH] [--client-group NAME|GID]
//                                 [--copy-stall-seconds N]
//
// Under socket activation the socket comes from the service manager and
// --socket is not used.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "codesign/client_check.h"
#include "embedded_property_lists.h"
#include "helper_delegate.h"
#include "ipc/listener.h"
#include "platform/daemon.h"
#include "platform/file_system.h"
#include "platform/group_lookup.h"
#include "platform/listening_socket.h"

namespace {

constexpr const char* kDefaultSocketPath = "/run/omvara.BriselPrivilegedHelper.sock";
constexpr const char* kDefaultClientGroup = "brisel";
constexpr int kUsageError = 64;
constexpr int kStartError = 71;

// How long a copy across file systems may stand still before it is ended.
constexpr int kDefaultCopyStallSeconds = 60;
constexpr int kMaximumCopyStallSeconds = 24 * 60 * 60;
constexpr const char* kUsage =
    "usage: omvara.BriselPrivilegedHelper [--socket PATH] [--client-group NAME|GID] [--copy-stall-seconds N]\n";

struct Options {
    std::string socketPath = kDefaultSocketPath;
    std::string clientGroup = kDefaultClientGroup;
    int copyStallSeconds = kDefaultCopyStallSeconds;
};

std::optional<int> parseSeconds(std::string_view text) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > kMaximumCopyStallSeconds) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        if (option == "--socket") {
            options.socketPath = argv[++i];
        } else if (option == "--client-group") {
            options.clientGroup = argv[++i];
        } else if (option == "--copy-stall-seconds") {
            const auto seconds = parseSeconds(argv[++i]);
            if (!seconds) return std::nullopt;
            options.copyStallSeconds = *seconds;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "omvara.BriselPrivilegedHelper: %s\n", message.c_str());
    return kStartError;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brisel::helper;
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    const auto clientGroup = platform::lookUpGroup(options->clientGroup);
    if (!clientGroup) return fail("no such client group: " + options->clientGroup);
    platform::ignoreBrokenPipes();
    platform::setCopyStallLimit(std::chrono::seconds(options->copyStallSeconds));

    // 1. The delegate and its exported object, for the life of the process. A
    // requirement that can't be read refuses every client.
    static HelperDelegate delegate(
        ClientCheck(authorizedClientRequirement(embeddedInfoPropertyList()).value_or(std::string()), *clientGroup));

    // 2. The listener, on the socket handed over by the service manager or one
    // of its own.
    std::string error;
    auto socket = platform::ListeningSocket::fromActivation(error);
    if (!socket && error.empty()) socket = platform::ListeningSocket::bindAt(options->socketPath, *clientGroup, error);
    if (!socket) return fail(error);
    static ipc::Listener listener(std::move(*socket));

    // 3. and 4.
    listener.setDelegate(&delegate);
    listener.resume();
    platform::notifyReady();

    // 5. From here on all work arrives through the listener.
    platform::parkForever();
}
