#pragma once

// The wire format: every message is one binary property list, sent as one
// packet of the SOCK_SEQPACKET connection.
//
//   handshake { "nonce": data }  the helper's first packet; the client's first
//                                packet echoes it, before any request
//   request   { "selector": string, "signature": string, "arguments": [value...] }
//   reply     { "reply": [value...] }
//   value     <true/> or <false/> for a BOOL; {} for nil;
//             { "NSString": string }; { "NSURL": absolute path string }
//
// Strings are UTF-8 text without NUL bytes: libplist writes any other string
// as something else (it cuts it short at the first byte it can't convert), so
// such a string is not encoded, and not decoded either.
//
// Anything else (another format, a missing or extra key, a value of another
// shape, a string that is not such text, a relative URL) does not decode.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/value.h"

namespace brisel::helper::ipc {

// The largest message either side sends or accepts.
inline constexpr std::size_t kMaximumMessageSize = 32 * 1024;

// None when a string or URL of the message would not decode (see above).
std::optional<std::string> encodeInvocation(const Invocation& invocation);
std::optional<Invocation> decodeInvocation(std::string_view bytes);

std::string encodeNonce(std::string_view nonce);
std::optional<std::string> decodeNonce(std::string_view bytes);

std::optional<std::string> encodeReply(const std::vector<Value>& values);
std::optional<std::vector<Value>> decodeReply(std::string_view bytes);

}  // namespace brisel::helper::ipc
