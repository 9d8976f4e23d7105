// The rules that keep a scan on its own volume and count each byte once: firmlinked
// duplicates on the data volume, foreign volumes mounted inside the tree, unreadable items.

#include "scope_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "diagnostics.h"
#include "scanner.h"

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::string normalizePath(const std::string& path) {
    std::string normalized = path;
    for (char& c : normalized) {
        if (c == '\\') c = '/';
    }
    while (normalized.size() > 1 && normalized.back() == '/') normalized.pop_back();
    return normalized;
}

dev_t getDeviceId(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return 0;
    return status.st_dev;
}

namespace {

// Whether path lies below root: root followed by "/", or root itself when it ends in "/".
bool isBelow(const std::string& path, const std::string& root) {
    if (!root.empty() && root.back() == '/') return startsWith(path, root);
    return startsWith(path, root + "/");
}

// A quick answer for the common case, asked for every folder: without a backslash, which
// normalizing would turn into "/", a path can only be covered when it already starts with a
// data-volume prefix and a "/".
bool mayLieOnADataVolume(const std::string& path, const std::vector<std::string>& prefixes) {
    if (path.find('\\') != std::string::npos) return true;
    for (const std::string& prefix : prefixes) {
        std::string_view volume = prefix;
        while (volume.size() > 1 && volume.back() == '/') volume.remove_suffix(1);
        if (volume.find('\\') != std::string_view::npos) return true;
        if (path.size() > volume.size() && path.compare(0, volume.size(), volume) == 0 && path[volume.size()] == '/') {
            return true;
        }
    }
    return false;
}

}  // namespace

bool Tarvo::isMountPoint(const std::string& path) { return mountPoints.contains(path); }

bool Tarvo::isSubPathOfMountPoint(const std::string& path) {
    if (path.empty()) return false;
    for (const std::string& mount : mountPoints) {
        if (path.size() > mount.size() && startsWith(path, mount) && path[mount.size()] == '/') {
            return true;
        }
    }
    return false;
}

bool Tarvo::isCoveredByFirmlink(const std::string& path) {
    if (!mayLieOnADataVolume(path, dataVolumePrefixes)) return false;
    const std::string normalized = normalizePath(path);
    for (const std::string& prefix : dataVolumePrefixes) {
        const std::string volume = normalizePath(prefix);
        if (!startsWith(normalized, volume + "/")) continue;
        const std::string relative = normalized.substr(volume.size());
        for (const auto& [absolutePath, dataVolumeForm] : firmlinks) {
            const std::string location = startsWith(dataVolumeForm, "/") ? dataVolumeForm : "/" + dataVolumeForm;
            if (relative == location || startsWith(relative, location + "/")) return true;
        }
    }
    return false;
}

bool Tarvo::shouldSkipDirectory(const std::string& path) {
    if (isCoveredByFirmlink(path)) return true;

    bool isScanRoot;
    {
        std::lock_guard lock(visitedMutex);
        isScanRoot = visitedDirectories.empty();
    }
    if (isScanRoot) scanRoot = path;

    if (isMountPoint(path)) {
        if (path == scanRoot) return false;  // a scan may start at a mount point
        return isBelow(path, scanRoot);      // another volume mounted inside the tree
    }
    if (isSubPathOfMountPoint(path)) {
        const dev_t scanRootDevice = getDeviceId(scanRoot);
        const dev_t device = getDeviceId(path);
        if (scanRootDevice != 0 && device != 0 && scanRootDevice == device) return false;
        if (isBelow(path, scanRoot) && isMountPoint(scanRoot)) return false;
        return true;
    }
    return false;
}

bool Tarvo::hasAccessPermission(const std::string& path) {
    if (::access(path.c_str(), R_OK) == 0) return true;
    int error = errno;
    diagnostics.report("[access error] " + path + " : " + errorText(error), {path, Operation::access, error});
    return false;
}
