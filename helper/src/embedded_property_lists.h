#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brisel::helper {

// The Info and launchd property lists, exactly as embedded in the helper's
// sections "__info_plist" and "__launchd_plist".
std::string_view embeddedInfoPropertyList();
std::string_view embeddedLaunchdPropertyList();

// The authorized-client requirement: the one string of SMAuthorizedClients in
// the Info property list `infoPlist`; none when there is not exactly one.
std::optional<std::string> authorizedClientRequirement(std::string_view infoPlist);

}  // namespace brisel::helper
