#include "embedded_property_lists.h"

#include <plist/plist.h>

#include <cstring>
#include <memory>

// The two lists go into sections of their own, byte for byte; the linker
// marks where each begins and ends.
asm(".pushsection __info_plist,\"a\",@progbits\n"
    ".incbin \"" BRISEL_INFO_PLIST_FILE "\"\n"
    ".popsection\n"
    ".pushsection __launchd_plist,\"a\",@progbits\n"
    ".incbin \"" BRISEL_LAUNCHD_PLIST_FILE "\"\n"
    ".popsection\n");

extern "C" const char __start___info_plist[];
extern "C" const char __stop___info_plist[];
extern "C" const char __start___launchd_plist[];
extern "C" const char __stop___launchd_plist[];

namespace brisel::helper {

std::string_view embeddedInfoPropertyList() {
  return {__start___info_plist, static_cast<size_t>(__stop___info_plist - __start___info_plist)};
}

std::string_view embeddedLaunchdPropertyList() {
  return {__start___launchd_plist, static_cast<size_t>(__stop___launchd_plist - __start___launchd_plist)};
}

std::optional<std::string> authorizedClientRequirement(std::string_view infoPlist) {
  plist_t parsed = nullptr;
  plist_from_memory(infoPlist.data(), static_cast<uint32_t>(infoPlist.size()), &parsed);
  const std::unique_ptr<void, decltype(&plist_free)> root(parsed, &plist_free);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  plist_t clients = plist_dict_get_item(root.get(), "SMAuthorizedClients");
  if (clients == nullptr || plist_get_node_type(clients) != PLIST_ARRAY || plist_array_get_size(clients) != 1) {
    return std::nullopt;
  }
  plist_t requirement = plist_array_get_item(clients, 0);
  if (plist_get_node_type(requirement) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(requirement, &length);
  if (text == nullptr || std::strlen(text) != length) return std::nullopt;
  return std::string(text, length);
}

}  // namespace brisel::helper
