/*
 * Embeds two property lists in the binary at build time and reads the client requirement out of an
 * Info list. The two accessors return views straight into the loaded sections, so nothing is
 * copied and the views stay valid while the program image is loaded.
 */
#include "embedded_property_lists.h"

#include "property_list.h"

// The two lists go into sections of their own, byte for byte; the linker
// marks where each begins and ends.
asm(".pushsection __info_plist,\"a\",@progbits\n"
    ".incbin \"" BRISEL_INFO_PLIST_FILE
    "\"\n"
    ".popsection\n"
    ".pushsection __launchd_plist,\"a\",@progbits\n"
    ".incbin \"" BRISEL_LAUNCHD_PLIST_FILE
    "\"\n"
    ".popsection\n");

// The linker defines these symbols for sections whose names are valid C identifiers, so they must
// match the section names above.
extern "C" const char __start___info_plist[];
extern "C" const char __stop___info_plist[];
extern "C" const char __start___launchd_plist[];
extern "C" const char __stop___launchd_plist[];

namespace brisel::helper {

std::string_view embeddedInfoPropertyList() {
    // The length comes from the two addresses, as the embedded bytes have no terminating null.
    return {__start___info_plist, static_cast<size_t>(__stop___info_plist - __start___info_plist)};
}

std::string_view embeddedLaunchdPropertyList() {
    return {__start___launchd_plist, static_cast<size_t>(__stop___launchd_plist - __start___launchd_plist)};
}

std::optional<std::string> authorizedClientRequirement(std::string_view infoPlist) {
    const Plist root = parsePropertyList(infoPlist);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    plist_t clients = plist_dict_get_item(root.get(), "SMAuthorizedClients");
    // Several entries are refused just like an empty array, so no entry is picked silently.
    if (clients == nullptr || plist_get_node_type(clients) != PLIST_ARRAY || plist_array_get_size(clients) != 1) {
        return std::nullopt;
    }
    return stringValue(plist_array_get_item(clients, 0));
}

}  // namespace brisel::helper
