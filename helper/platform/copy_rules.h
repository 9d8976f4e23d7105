#pragma once

// What a copy across file systems may carry over, decided in one place: the
// copy itself only asks.

#include <sys/stat.h>

#include <string_view>

namespace brisel::helper::platform {

// By who asked. Root could make the copy itself: it keeps set-user-ID and
// set-group-ID bits, device nodes and every extended attribute, and may use
// root's reserved space. Anyone else's copy keeps none of these (from a file
// system that person controls they would make a root program of their own),
// and every object of it must fit in the room an ordinary user has on the
// destination. Either way a copy keeps its owner, group and own ACLs, as a
// rename would: nobody gets more of an item than they had.
struct CopyRules {
    bool requesterIsRoot = false;

    // The mode a copy of `status` gets.
    mode_t modeFor(const struct stat& status) const { return status.st_mode & (requesterIsRoot ? 07777 : 01777); }
    // Whether the extended attribute `name` goes with the copy: not the ones
    // that give powers (file capabilities, security labels) or belong to
    // root, for anyone but root.
    bool carriesAttribute(std::string_view name) const {
        return requesterIsRoot || !(name.starts_with("security.") || name.starts_with("trusted."));
    }
    // Whether an attribute the destination can't hold fails the copy: an ACL
    // dropped could open the copy to others.
    static bool mustKeepAttribute(std::string_view name) { return name.starts_with("system.posix_acl_"); }
    // Whether a device node may be made: a door to the device, from a file
    // system its owner controls.
    bool carriesDeviceNodes() const { return requesterIsRoot; }
    // Whether the copy may use root's reserved blocks.
    bool mayUseReservedRoom() const { return requesterIsRoot; }
};

}  // namespace brisel::helper::platform
