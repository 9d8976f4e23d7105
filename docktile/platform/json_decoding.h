#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Decodes UTF-8 text that is one JSON document whose top level is a single string (white space
// around it allowed), as a JSON decoder of default settings asked for a string does. nullopt for
// any other text: not JSON, another top-level type, trailing text, invalid UTF-8.
std::optional<std::string> decodeJSONString(std::string_view utf8);

}  // namespace platform
