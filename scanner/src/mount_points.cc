/*
 * Collects mount points into a set, so stacked mounts give one entry.
 */
#include "mount_points.h"

std::unordered_set<std::string> foreignMountPoints(const std::vector<platform::MountedVolume>& volumes) {
    std::unordered_set<std::string> foreign;
    for (const platform::MountedVolume& volume : volumes) {
        if (volume.mountPoint == "/") continue;
        // A removable or non-local apfs volume fails this test and stays foreign.
        if (volume.local && !volume.removable && volume.fsTypeName.starts_with("apfs")) continue;
        foreign.insert(volume.mountPoint);
    }
    return foreign;
}
