/*
 * Takes the same bytes through the invocation, nonce and reply decoders in turn. Each value that
 * decodes is encoded and decoded a second time, and the two decoded values are compared. A result
 * of nullopt means nothing broke, which includes bytes that did not decode; a string describes the
 * first break found, and later checks are then skipped.
 */
#include <string>

#include "decoder_checks.h"
#include "ipc/message_codec.h"

namespace brisel::helper::fuzz {
namespace {

using namespace ipc;

// A re-encoding may come out larger than the packet it came from (libplist
// picks its own integer widths); over the limit it is refused by design.
bool fits(const std::string& bytes) { return bytes.size() <= kMaximumMessageSize; }

std::optional<std::string> checkInvocation(std::string_view bytes) {
    const auto invocation = decodeInvocation(bytes);
    if (!invocation) return std::nullopt;
    const auto encoded = encodeInvocation(*invocation);
    if (!encoded) return "a decoded request does not encode";
    if (!fits(*encoded)) return std::nullopt;
    const auto again = decodeInvocation(*encoded);
    // Decoded fields are compared rather than packets, since the same request may be laid out in
    // different bytes.
    if (!again || again->selector != invocation->selector || again->typeEncoding != invocation->typeEncoding ||
        again->arguments != invocation->arguments) {
        return "a request changes when encoded again";
    }
    return std::nullopt;
}

std::optional<std::string> checkNonce(std::string_view bytes) {
    const auto nonce = decodeNonce(bytes);
    if (!nonce) return std::nullopt;
    const std::string encoded = encodeNonce(*nonce);
    // An empty second result differs from `nonce`, which holds a value here, so failing to decode
    // again also counts as a change.
    if (fits(encoded) && decodeNonce(encoded) != nonce) return "a nonce changes when encoded again";
    return std::nullopt;
}

std::optional<std::string> checkReply(std::string_view bytes) {
    const auto reply = decodeReply(bytes);
    if (!reply) return std::nullopt;
    const auto encoded = encodeReply(*reply);
    if (!encoded) return "a decoded reply does not encode";
    if (fits(*encoded) && decodeReply(*encoded) != reply) return "a reply changes when encoded again";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> checkMessageCodec(std::string_view bytes) {
    if (auto broken = checkInvocation(bytes)) return broken;
    if (auto broken = checkNonce(bytes)) return broken;
    return checkReply(bytes);
}

}  // namespace brisel::helper::fuzz
