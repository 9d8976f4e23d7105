/*
 * Carries out typed calls to the helper as one request packet followed by one reply packet. The
 * constructor connects and echoes the greeting's nonce; after that, ping and trashItem build an
 * invocation, call() encodes it and decodes the answer, and exchangeRawPacket moves the bytes.
 * Failures on the way go through invalidate(), which drops the socket and records why, so one bad
 * exchange ends the connection for good. Callers tell that from a move that failed, which comes
 * back as a TrashResult.
 */
#include "helper_client.h"

#include <cerrno>
#include <filesystem>

#include "ipc/message_codec.h"
#include "platform/system_error.h"
#include "privileged_helper_messages.h"

namespace brisel::helper::client {
namespace {

constexpr const char* kInvalidated = "the connection to omvara.BriselPrivilegedHelper was invalidated";

}  // namespace

HelperClient::HelperClient(const std::string& socketPath) : socket_(platform::PacketSocket::connectTo(socketPath)) {
    if (!socket_.valid()) {
        // Saved at once, since building the strings below may change errno.
        const int errorNumber = errno;
        invalidationReason_ =
            std::string(kInvalidated) + ": can't connect to " + socketPath + ": " + platform::errorText(errorNumber);
        // Nothing listens there: say what to do about it.
        if (errorNumber == ENOENT || errorNumber == ECONNREFUSED) {
            invalidationReason_ +=
                " (the helper's socket is not running: start it with 'systemctl start "
                "omvara.BriselPrivilegedHelper.socket', or install the package brisel-helper)";
        }
        return;
    }
    // The helper sends a nonce once it has let this process in; echoing it opens
    // the connection for requests. A refused client sees the connection end.
    const auto greeting = socket_.receive(ipc::kMaximumMessageSize);
    // No packet here means that the connection ended before the nonce came, which is how a refusal
    // shows itself.
    if (!greeting) {
        invalidate("the helper refused this client");
        return;
    }
    const auto nonce = ipc::decodeNonce(greeting->bytes);
    if (!nonce) {
        invalidate("the helper's greeting does not decode");
        return;
    }
    if (!socket_.send(ipc::encodeNonce(*nonce))) invalidate("the helper closed the connection");
}

void HelperClient::invalidate(const std::string& reason) {
    // An empty socket isn't valid, so later exchanges return none at once instead of reading a
    // reply that belongs to an earlier request.
    socket_ = platform::PacketSocket();
    invalidationReason_ = std::string(kInvalidated) + ": " + reason;
}

std::optional<std::string> HelperClient::exchangeRawPacket(const std::string& packet) {
    // Leaves invalidationReason_ alone, so the reason recorded earlier survives.
    if (!socket_.valid()) return std::nullopt;
    if (!socket_.send(packet)) {
        invalidate("the helper closed the connection");
        return std::nullopt;
    }
    auto reply = socket_.receive(ipc::kMaximumMessageSize);
    if (!reply) {
        invalidate("the helper closed the connection");
        return std::nullopt;
    }
    return std::move(reply->bytes);
}

std::optional<std::vector<ipc::Value>> HelperClient::call(const ipc::Invocation& invocation) {
    const auto request = ipc::encodeInvocation(invocation);
    // A request that can't be encoded makes the connection invalid as well, although nothing was
    // sent.
    if (!request) {
        invalidate("the request holds a string that is not UTF-8 text without NUL bytes, which can't be sent");
        return std::nullopt;
    }
    const auto packet = exchangeRawPacket(*request);
    // The exchange has already recorded its reason, so none is added here.
    if (!packet) return std::nullopt;
    auto values = ipc::decodeReply(*packet);
    if (!values) invalidate("the reply does not decode");
    return values;
}

std::optional<std::string> HelperClient::ping() {
    const auto values = call({std::string(messages::kPingSelector), std::string(messages::kPingTypeEncoding), {}});
    if (!values) return std::nullopt;
    // The reply must be exactly one string; another count or type counts as a broken connection.
    if (values->size() == 1) {
        if (const auto* answer = std::get_if<std::string>(&values->front())) return *answer;
    }
    invalidate("the reply does not fit pingWithReply:");
    return std::nullopt;
}

std::optional<TrashResult> HelperClient::trashItem(const std::optional<std::string>& path,
                                                   const std::optional<std::string>& trashDirectory,
                                                   bool allowUserInteraction) {
    ipc::Invocation invocation;
    // The selector, the type encoding and the number of arguments must agree: the interactive form
    // has three arguments, the plain one two.
    invocation.selector = allowUserInteraction ? messages::kInteractiveTrashSelector : messages::kTrashSelector;
    invocation.typeEncoding =
        allowUserInteraction ? messages::kInteractiveTrashTypeEncoding : messages::kTrashTypeEncoding;
    // A missing path still takes its place as an empty value, so that the folder stays the second
    // argument.
    invocation.arguments.push_back(path ? ipc::Value(*path) : ipc::Value());
    // A file URL is absolute: a relative folder is taken from this process's
    // current directory, as a file URL made here would be.
    std::optional<std::string> trashFolder;
    if (trashDirectory) trashFolder = std::filesystem::absolute(*trashDirectory).string();
    invocation.arguments.push_back(trashFolder ? ipc::Value(ipc::FileURLValue{*trashFolder}) : ipc::Value());
    // Names the bool alternative outright, so no conversion decides which type the value holds.
    if (allowUserInteraction) invocation.arguments.emplace_back(std::in_place_type<bool>, true);
    const auto values = call(invocation);
    if (!values) return std::nullopt;
    // The three values are the success flag, the error text and the new location. Only the flag's
    // type is required; the other two may be empty and are then left unset in the result.
    if (values->size() == 3 && std::holds_alternative<bool>((*values)[0])) {
        TrashResult result;
        result.success = std::get<bool>((*values)[0]);
        if (const auto* text = std::get_if<std::string>(&(*values)[1])) {
            result.errorText = *text;
            // The reply has no field of its own for a refusal, so it is recognised by how the
            // error text starts, and only when the move failed.
            result.notAuthorized = !result.success && text->starts_with(messages::kNotAuthorizedPrefix);
        }
        if (const auto* url = std::get_if<ipc::FileURLValue>(&(*values)[2])) result.newLocation = url->path;
        return result;
    }
    invalidate("the reply does not fit trashItemAtPath:trashDirectory:withReply:");
    return std::nullopt;
}

}  // namespace brisel::helper::client
