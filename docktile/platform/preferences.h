#pragma once

#include <optional>
#include <string>

#include "property_list.h"

// The current user's application preferences. Each application ID has one XML property list,
// $XDG_CONFIG_HOME/<application ID>.plist (XDG_CONFIG_HOME defaults to ~/.config), whose top-level
// dictionary maps keys to values of any property-list type. Safe to call from any thread.
namespace platform {

// Reads the application's file again, so that a value written since the last read is seen. A
// missing file reads as no values. False when the file exists but cannot be read as a dictionary;
// it then reads as no values too.
bool CFPreferencesAppSynchronize(const std::string& appID);

// The value under key as last read (the file is read on first use), or nullopt when there is none.
std::optional<PropertyList> CFPreferencesCopyAppValue(const std::string& key, const std::string& appID);

// Sets the value under key, or removes the key when value is nullopt, and writes the file at once
// (atomically, creating it and its folder when missing). A file that exists but is not a property
// list dictionary is never overwritten. False with the reason in error when nothing was written.
bool CFPreferencesSetAppValue(const std::string& key, const std::optional<PropertyList>& value,
                              const std::string& appID, std::string& error);

}  // namespace platform
