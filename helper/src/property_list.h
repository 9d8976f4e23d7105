#pragma once

// Small helpers around libplist that every reader of property lists here needs.

#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::helper {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
// Owns a parsed or built property list.
using Plist = std::unique_ptr<void, PlistFree>;

// Parses an XML or binary property list; null when the bytes are not one.
Plist parsePropertyList(std::string_view bytes);

// The text of a string node; none for another node type and for a string
// holding a NUL byte (it could not mean the same on both sides).
std::optional<std::string> stringValue(plist_t node);

}  // namespace brisel::helper
