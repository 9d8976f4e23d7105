#pragma once

// The selectors and x86_64 method type encodings of PrivilegedHelperProtocol,
// shared by the helper and its client library.

#include <string_view>

namespace brisel::helper::messages {

inline constexpr std::string_view kPingSelector = "pingWithReply:";
inline constexpr std::string_view kPingTypeEncoding = R"(v24@0:8@?<v@?@"NSString">16)";

inline constexpr std::string_view kTrashSelector = "trashItemAtPath:trashDirectory:withReply:";
inline constexpr std::string_view kTrashTypeEncoding =
    R"(v40@0:8@"NSString"16@"NSURL"24@?<v@?c@"NSString"@"NSURL">32)";

}  // namespace brisel::helper::messages
