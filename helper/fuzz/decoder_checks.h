#pragma once

// What must hold for any input to the decoders that read what a peer sends.
// The fuzz targets run these on every input they make; the unit tests replay
// the inputs kept in helper/fuzz/ through them.

#include <optional>
#include <string>
#include <string_view>

namespace brisel::helper::fuzz {

// Decodes `bytes` as every kind of packet. Whatever decodes must encode, and
// encode to a packet that decodes to the same thing (a message changed on its
// way would make the other side act on something else). Returns what broke.
std::optional<std::string> checkMessageCodec(std::string_view bytes);

// Parses `text` as a code requirement and, when it parses, tests it against a
// few signatures, so that every node the parser builds is also evaluated.
// Returns whether it parsed.
bool parseAndEvaluateRequirement(std::string_view text);

}  // namespace brisel::helper::fuzz
