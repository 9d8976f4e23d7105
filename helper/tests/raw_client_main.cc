// brisel-helper-raw-client: a signed test client that speaks to the helper in
// ways the real client never does, and prints what came of it.
//
//   brisel-helper-raw-client SOCKET KIND
//
// KIND names the first message after the handshake: garbage,
// unknown-selector, wrong-encoding, wrong-argument-type, extra-argument,
// truncated, oversized, deep-nesting, empty; or
//   nil-arguments             trash with a nil path and no trash folder
//   hold                      ping, wait for a line on standard input, ping again
//   fork-ping                 ping, then ping from a forked child over the same
//                             connection, then from the parent again
//   request-before-handshake  send a ping before the nonce has come
//   wrong-echo                answer the nonce with other bytes
//   connect-and-exit          connect and end at once
// Prints "dropped" when the helper ended the connection, else the reply.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "helper_client.h"
#include "ipc/message_codec.h"
#include "privileged_helper_messages.h"

namespace {

using brisel::helper::client::HelperClient;
using namespace brisel::helper;

std::string invocation(std::string_view selector, std::string_view encoding, std::vector<ipc::Value> arguments) {
    return ipc::encodeInvocation({std::string(selector), std::string(encoding), std::move(arguments)}).value();
}

// A binary property list of `depth` arrays, one inside the other.
std::string nestedArrays(size_t depth) {
    std::string bytes = "bplist00";
    // Object i is an array holding object i + 1; the last is an empty array.
    const size_t offsetTableStart = 8 + depth * 3 + 1;
    for (size_t i = 0; i < depth; ++i) {
        bytes += '\xA1';
        const size_t next = i + 1;
        bytes += static_cast<char>(next >> 8);
        bytes += static_cast<char>(next & 0xFF);
    }
    bytes += '\xA0';
    for (size_t i = 0; i <= depth; ++i) {
        const size_t offset = 8 + i * 3;
        bytes += static_cast<char>(offset >> 16);
        bytes += static_cast<char>((offset >> 8) & 0xFF);
        bytes += static_cast<char>(offset & 0xFF);
    }
    std::string trailer(32, '\0');
    trailer[6] = 3;  // offset size
    trailer[7] = 2;  // object reference size
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<char>(((depth + 1) >> (8 * (7 - i))) & 0xFF);  // object count
        trailer[24 + i] = static_cast<char>((offsetTableStart >> (8 * (7 - i))) & 0xFF);
    }
    return bytes + trailer;
}

std::string firstMessage(std::string_view kind) {
    using messages::kPingSelector;
    using messages::kPingTypeEncoding;
    using messages::kTrashSelector;
    using messages::kTrashTypeEncoding;
    if (kind == "garbage") return "hello, helper";
    if (kind == "unknown-selector") return invocation("removeItemAtPath:withReply:", kPingTypeEncoding, {});
    if (kind == "wrong-encoding") return invocation(kPingSelector, "v24@0:8@?16", {});
    if (kind == "wrong-argument-type")
        return invocation(kTrashSelector, kTrashTypeEncoding, {ipc::Value(true), ipc::Value()});
    if (kind == "extra-argument") return invocation(kPingSelector, kPingTypeEncoding, {ipc::Value()});
    if (kind == "truncated") return invocation(kPingSelector, kPingTypeEncoding, {}).substr(0, 30);
    if (kind == "oversized") return "bplist00" + std::string(ipc::kMaximumMessageSize + 100, 'x');
    if (kind == "deep-nesting") return nestedArrays(5000);
    if (kind == "empty") return "";
    return {};
}

}  // namespace

// Plays the client's side of the handshake by hand, badly on purpose.
int withoutTheHandshake(const char* socketPath, std::string_view kind) {
    const auto socket = platform::PacketSocket::connectTo(socketPath);
    if (kind == "connect-and-exit") return 0;
    const std::string ping = invocation(messages::kPingSelector, messages::kPingTypeEncoding, {});
    if (kind == "request-before-handshake" && !socket.send(ping)) return 1;
    const auto nonce = socket.receive(ipc::kMaximumMessageSize);
    if (kind == "wrong-echo") {
        if (!nonce || !socket.send(ipc::encodeNonce(std::string(32, 'x')))) return 1;
        (void)socket.send(ping);
    }
    // The helper must not answer the ping, only end the connection.
    const auto reply = socket.receive(ipc::kMaximumMessageSize);
    std::printf("%s\n", reply ? "answered" : "dropped");
    return 0;
}

int forkPing(HelperClient& client) {
    std::printf("%s\n", client.ping().value_or("dropped").c_str());
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        std::printf("child: %s\n", client.ping().value_or("dropped").c_str());
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("parent: %s\n", client.ping().value_or("dropped").c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: brisel-helper-raw-client SOCKET KIND\n");
        return 64;
    }
    const std::string_view kind = argv[2];
    if (kind == "request-before-handshake" || kind == "wrong-echo" || kind == "connect-and-exit") {
        return withoutTheHandshake(argv[1], kind);
    }
    HelperClient client(argv[1]);
    if (kind == "fork-ping") return forkPing(client);
    if (kind == "nil-arguments") {
        const auto result = client.trashItem(std::nullopt, std::nullopt);
        if (!result) {
            std::printf("dropped\n");
            return 0;
        }
        std::printf("success=%d error=%s location=%s\n", result->success ? 1 : 0,
                    result->errorText.value_or("nil").c_str(), result->newLocation.value_or("nil").c_str());
        return 0;
    }
    if (kind == "hold") {
        const auto first = client.ping();
        std::printf("%s\n", first.value_or("dropped").c_str());
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        const auto second = client.ping();
        std::printf("%s\n", second.value_or("dropped").c_str());
        return 0;
    }
    const std::string message = firstMessage(kind);
    if (message.empty() && kind != "empty") {
        std::fprintf(stderr, "unknown kind: %s\n", argv[2]);
        return 64;
    }
    const auto reply = client.exchangeRawPacket(message);
    std::printf("%s\n", reply ? "answered" : "dropped");
    return 0;
}
