// omvara.BriselPrivilegedHelper: serves PrivilegedHelperProtocol to the
// authorized client over the service's socket, as root.
//
//   omvara.BriselPrivilegedHelper [--socket PATH] [--client-group NAME|GID]
//
// Under socket activation the socket comes from the service manager and
// --socket is not used.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "codesign/client_check.h"
#include "embedded_property_lists.h"
#include "helper_delegate.h"
#include "ipc/listener.h"
#include "platform/daemon.h"
#include "platform/group_lookup.h"
#include "platform/listening_socket.h"

namespace {

constexpr const char* kDefaultSocketPath = "/run/omvara.BriselPrivilegedHelper.sock";
constexpr const char* kDefaultClientGroup = "brisel";
constexpr int kUsageError = 64;
constexpr int kStartError = 71;

struct Options {
    std::string socketPath = kDefaultSocketPath;
    std::string clientGroup = kDefaultClientGroup;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        if (option == "--socket") {
            options.socketPath = argv[++i];
        } else if (option == "--client-group") {
            options.clientGroup = argv[++i];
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
        std::fprintf(stderr, "usage: omvara.BriselPrivilegedHelper [--socket PATH] [--client-group NAME|GID]\n");
        return kUsageError;
    }
    const auto clientGroup = platform::lookUpGroup(options->clientGroup);
    if (!clientGroup) return fail("no such client group: " + options->clientGroup);
    platform::ignoreBrokenPipes();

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
