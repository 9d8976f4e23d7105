#pragma once

// The selectors and x86_64 method type encodings of PrivilegedHelperProtocol,
// shared by the helper and its client library.

#include <string>
#include <string_view>

namespace brisel::helper::messages {

inline constexpr std::string_view kPingSelector = "pingWithReply:";
inline constexpr std::string_view kPingTypeEncoding = R"(v24@0:8@?<v@?@"NSString">16)";

inline constexpr std::string_view kTrashSelector = "trashItemAtPath:trashDirectory:withReply:";
inline constexpr std::string_view kTrashTypeEncoding = R"(v40@0:8@"NSString"16@"NSURL"24@?<v@?c@"NSString"@"NSURL">32)";

// The same request, with a BOOL that allows polkit to ask the person for
// authentication. The message above never allows it.
inline constexpr std::string_view kInteractiveTrashSelector =
    "trashItemAtPath:trashDirectory:allowingUserInteraction:withReply:";
inline constexpr std::string_view kInteractiveTrashTypeEncoding =
    R"(v44@0:8@"NSString"16@"NSURL"24c32@?<v@?c@"NSString"@"NSURL">36)";

// The error text of every refused trash request starts with this, so that a
// client can tell a refusal from a failed move.
inline constexpr std::string_view kNotAuthorizedPrefix = "Not authorized to move ";

// A refusal: names the item and the trash folder exactly as the client sent
// them, so that it tells nothing about what they lead to.
inline std::string notAuthorizedText(std::string_view itemPath, std::string_view trashDirectoryPath,
                                     std::string_view cause) {
    std::string text(kNotAuthorizedPrefix);
    text.append("\"").append(itemPath).append("\" into \"").append(trashDirectoryPath).append("\"");
    if (!cause.empty()) text.append(": ").append(cause);
    return text;
}

}  // namespace brisel::helper::messages
