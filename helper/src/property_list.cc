/*
 * Wraps libplist so that callers get either an owned tree or a checked copy of a string.
 */
#include "property_list.h"

#include <cstdint>
#include <cstring>

namespace brisel::helper {

Plist parsePropertyList(std::string_view bytes) {
    // libplist takes the length as 32 bits, so the cast below would cut a larger one short.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return Plist(root);
}

std::optional<std::string> stringValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr || std::strlen(text) != length) return std::nullopt;
    return std::string(text, length);
}

}  // namespace brisel::helper
