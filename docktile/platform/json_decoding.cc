/*
 * Parses without exceptions: text that is not JSON gives a discarded value, which fails the string
 * test like any other type.
 */
#include "json_decoding.h"

#include <nlohmann/json.hpp>

namespace platform {

std::optional<std::string> decodeJSONString(std::string_view utf8) {
    const nlohmann::json document =
        nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
    if (!document.is_string()) {
        return std::nullopt;
    }
    return document.get<std::string>();
}

}  // namespace platform
