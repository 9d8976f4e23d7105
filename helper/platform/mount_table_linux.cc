/*
 * Builds a list of mounts from /proc/self/mountinfo, adds options from /run/mount/utab, and judges
 * from it whether a path holds a mount and whether a user controls the storage under a descriptor.
 * Lines are split at blanks first and unescaped afterwards, because an escaped blank must not
 * split a field. The storage check finds its entry by the descriptor's mount ID, not by path, and
 * the first test that hits gives the reason. The list is a snapshot: mounts made after it was read
 * are not in it.
 */
#include "platform/mount_table.h"

#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/file_tree_linux.h"

namespace brisel::helper::platform {
namespace {

// The kernel and the mount program write blanks, tabs, newlines and
// backslashes in paths as octal escapes.
std::string unescaped(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash too near the end, or without three octal digits after it, is copied as it
        // stands.
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + static_cast<long>(i) + 1, text.begin() + static_cast<long>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            // For \040 the digits "040" read in base 8 give 32, a blank. Skipping 3 here and 1 in
            // the loop header passes the whole escape.
            plain += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// A run of blanks counts as one separator, so no field is ever empty and positions stay countable.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> fields;
    for (std::string field; stream >> field;) fields.push_back(field);
    return fields;
}

// Compares whole comma-separated options: "user" is found in "rw,user" and "user=1000", but not in
// "users" or "nouser".
bool hasOption(const std::string& options, const std::string& name) {
    std::istringstream stream(options);
    for (std::string option; std::getline(stream, option, ',');) {
        if (option == name || option.starts_with(name + "=")) return true;
    }
    return false;
}

// The first match wins: "user_id=1000,group_id=100" gives "1000" for "user_id". An option without
// "=" gives none, just like a missing one.
std::optional<std::string> optionValue(const std::string& options, const std::string& name) {
    std::istringstream stream(options);
    for (std::string option; std::getline(stream, option, ',');) {
        if (option.starts_with(name + "=")) return option.substr(name.size() + 1);
    }
    return std::nullopt;
}

// What the mount program noted for mounts it made (/run/mount/utab): a line
// of KEY=value fields, matched to the kernel's by mount point and source.
void addUserspaceOptions(std::vector<MountEntry>& mounts) {
    // When the file can't be opened the loop does not run, and the mounts keep their empty
    // userspace options.
    std::ifstream table("/run/mount/utab");
    for (std::string line; std::getline(table, line);) {
        std::string target, source, options;
        for (const std::string& field : fieldsOf(line)) {
            if (field.starts_with("TARGET=")) target = unescaped(field.substr(7));
            if (field.starts_with("SRC=")) source = unescaped(field.substr(4));
            if (field.starts_with("OPTS=")) options = unescaped(field.substr(5));
        }
        for (MountEntry& mount : mounts) {
            // A line without SRC matches by mount point alone. Mounts stacked on one point can all
            // match, and a later line overwrites what an earlier one set.
            if (mount.mountPoint == target && (source.empty() || mount.source == source)) {
                mount.userspaceOptions = options;
            }
        }
    }
}

// The dot in the prefix lets subtypes such as "fuse.sshfs" match but keeps out "fusectl", which is
// a different file system.
bool isFuse(const std::string& type) { return type == "fuse" || type == "fuseblk" || type.starts_with("fuse."); }

// Whether user `uid` may read the file `status` by its mode.
bool mayRead(const struct stat& status, uid_t uid) {
    // For the owner the owner bit alone decides: mode 0044 gives false here even though others may
    // read.
    if (status.st_uid == uid) return (status.st_mode & S_IRUSR) != 0;
    if ((status.st_mode & S_IROTH) != 0) return true;
    // From here on only group membership can grant access, so the user database is not asked
    // unless the group bit is set.
    if ((status.st_mode & S_IRGRP) == 0) return false;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When 64 slots are too few, the call returns -1 and stores the number needed in `count`, so
    // the second try has room. It fails only if that is still not enough.
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
    }
    // Drops the unused slots. They hold 0 and would otherwise pass for membership in group 0.
    groups.resize(static_cast<size_t>(count));
    return std::find(groups.begin(), groups.end(), status.st_gid) != groups.end();
}

// The file behind the loop device `source` ("/dev/loop3"), if it is one.
std::optional<std::string> loopBackingFile(const std::string& source) {
    const std::string prefix = "/dev/loop";
    if (!source.starts_with(prefix) || source.size() == prefix.size()) return std::nullopt;
    const std::string number = source.substr(prefix.size());
    // Only digits may follow the prefix, so "/dev/loop-control" gives none, and nothing but a
    // number gets into the /sys path.
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::ifstream file("/sys/block/loop" + number + "/loop/backing_file");
    std::string path;
    if (!std::getline(file, path) || path.empty()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<MountEntry> parseMountInfoLine(const std::string& line) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    const std::vector<std::string> fields = fieldsOf(line);
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    // The number of optional fields varies, so the "-" is searched for. Six fields before it and
    // three after it make the indexes below valid; without a "-" the second distance is 0 and the
    // line is refused.
    if (separator - fields.begin() < 6 || fields.end() - separator < 4) return std::nullopt;
    MountEntry mount;
    const auto [end, error] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), mount.id);
    if (error != std::errc() || end != fields[0].data() + fields[0].size()) return std::nullopt;
    mount.mountPoint = unescaped(fields[4]);
    mount.fileSystemType = unescaped(*(separator + 1));
    mount.source = unescaped(*(separator + 2));
    mount.superOptions = *(separator + 3);
    return mount;
}

std::vector<MountEntry> readMountTable() {
    std::vector<MountEntry> mounts;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        if (auto mount = parseMountInfoLine(line)) mounts.push_back(std::move(*mount));
    }
    // Must come after the loop, because it adds options only to entries already in the list.
    addUserspaceOptions(mounts);
    return mounts;
}

bool holdsMountPoint(const std::vector<MountEntry>& mounts, const std::string& path) {
    // The added slash keeps "/data2" from counting as below "/data". For "/" nothing is added, so
    // every absolute mount point matches.
    const std::string below = path.ends_with('/') ? path : path + "/";
    return std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& mount) {
        return mount.mountPoint == path || mount.mountPoint.starts_with(below);
    });
}

std::optional<std::string> storageControlledBy(int fd, uid_t uid, const std::vector<MountEntry>& mounts) {
    struct statfs fileSystem {};
    // Asks the descriptor itself, so the answer does not depend on the mount being in the list.
    if (::fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type == FUSE_SUPER_MAGIC) return "a FUSE file system";
    const std::optional<std::uint64_t> mountId = mountIdOf(fd);
    // Without a mount ID no entry matches, and the function ends with none just below.
    const auto mount = std::find_if(mounts.begin(), mounts.end(),
                                    [&](const MountEntry& entry) { return mountId && entry.id == *mountId; });
    if (mount == mounts.end()) return std::nullopt;
    if (isFuse(mount->fileSystemType)) return "a FUSE file system";
    const auto userId = optionValue(mount->superOptions, "user_id");
    if (userId && *userId != "0") return "a file system mounted by user " + *userId;
    for (const char* option : {"user", "users"}) {
        if (hasOption(mount->userspaceOptions, option)) return "a file system mounted by a user";
    }
    if (optionValue(mount->userspaceOptions, "uhelper") == "udisks2") return "a file system the desktop mounted";
    if (const auto backing = loopBackingFile(mount->source)) {
        struct stat status {};
        if (::stat(backing->c_str(), &status) == 0 && mayRead(status, uid)) {
            return "a loop device over a file you can read";
        }
    }
    return std::nullopt;
}

std::optional<std::string> storageControlledBetween(int itemFolder, int trashFolder, uid_t uid) {
    const std::optional<std::uint64_t> itemMount = mountIdOf(itemFolder);
    // `itemMount` is tested by itself first, because two IDs that could not be read would compare
    // equal and pass for one mount.
    if (itemMount && itemMount == mountIdOf(trashFolder)) return std::nullopt;
    const std::vector<MountEntry> mounts = readMountTable();
    if (auto reason = storageControlledBy(itemFolder, uid, mounts)) return reason;
    return storageControlledBy(trashFolder, uid, mounts);
}

}  // namespace brisel::helper::platform
