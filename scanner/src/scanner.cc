// The scanner object, its system tables and the scan entry.

#include "scanner.h"

#include <chrono>
#include <exception>
#include <filesystem>

#include "diagnostics.h"
#include "file_measurement.h"
#include "mount_points.h"
#include "platform/platform.h"

namespace {

// Locations of the system volume that firmlinks expose again from the data volume.
constexpr const char* kFirmlinkedPaths[] = {
    "/AppleInternal",
    "/Applications",
    "/Library",
    "/System/Library/Caches",
    "/System/Library/Assets",
    "/System/Library/PreinstalledAssets",
    "/System/Library/AssetsV2",
    "/System/Library/PreinstalledAssetsV2",
    "/System/Library/CoreServices/CoreTypes.bundle/Contents/Library",
    "/System/Library/Speech",
    "/Users",
    "/Volumes",
    "/cores",
    "/opt",
    "/private",
    "/usr/local",
    "/usr/libexec/cups",
    "/usr/share/snmp",
};

}  // namespace

// The first parameter is unnamed and has no effect. A requestedTaskLimit of zero or less selects
// the hardware thread count.
Tarvo::Tarvo(bool, int requestedTaskLimit, bool useAllocatedSize, bool countDirectorySize)
    : taskLimit(requestedTaskLimit > 0 ? requestedTaskLimit
                                       : static_cast<std::int32_t>(platform::hardwareThreadCount())),
      parallelDepthLimit(8),
      useAllocatedSize(useAllocatedSize),
      countDirectorySize(countDirectorySize),
      activeTasks(0) {
    // A hardware count of 0 would leave no task allowed, so the limit is at least 1.
    if (taskLimit < 1) taskLimit = 1;
    mountPoints = getMountPoints();
    // For example, "/usr/local" becomes the key and "usr/local" its value.
    for (const char* absolutePath : kFirmlinkedPaths) {
        // The data-volume form is the absolute path without its leading "/".
        firmlinks.emplace(absolutePath, absolutePath + 1);
    }
    dataVolumePrefixes.emplace_back("/System/Volumes/Data");
}

Tarvo::~Tarvo() = default;

// When the volumes cannot be read the set is empty, just as when foreignMountPoints finds none.
std::unordered_set<std::string> Tarvo::getMountPoints() {
    std::optional<std::vector<platform::MountedVolume>> volumes = platform::mountedVolumes();
    if (!volumes) return {};
    return foreignMountPoints(*volumes);
}

FolderSizeResult Tarvo::calculateFolderSizes(const std::string& path, bool totalOnly, CancellationToken* token) {
    return calculateFolderSizesWith(path, token, [&] { return processDirectoryParallel(path, 0, totalOnly, token); });
}

// Cancellation gives a null root and a time of 0.0; an exception caught below gives a null root
// with the time spent.
FolderSizeResult Tarvo::calculateFolderSizesWith(const std::string& path, CancellationToken* token,
                                                 const std::function<std::shared_ptr<FileNode>()>& walkFolder) {
    if (token != nullptr && token->isCancelled()) return FolderSizeResult(nullptr, 0.0);

    // Done before the clock starts, so this lookup is not part of the reported time.
    rootFsType = getFsType(path);
    const auto start = std::chrono::steady_clock::now();

    std::shared_ptr<FileNode> root;
    try {
        if (diskUsageRules) {
            // Anything that is not a folder of its own (links not followed) is one item.
            struct stat status;
            // A failed lstat also goes to measureSingleItem, so a missing path never reaches
            // walkFolder.
            root =
                ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? walkFolder() : measureSingleItem(path);
        } else if (isSymLink(path) || std::filesystem::is_regular_file(path)) {
            // Links are tested first because the std::filesystem tests follow them: a link to a
            // folder would otherwise be walked as that folder.
            root = processFile(path, token);
        } else if (std::filesystem::is_directory(path)) {
            // A path that is neither link, regular file nor folder, such as a socket, matches no
            // branch and leaves root null.
            root = walkFolder();
        }
        // Tested again because a walk cut short may have left a partial tree, which must not pass
        // for a result.
        if (token != nullptr && token->isCancelled()) return FolderSizeResult(nullptr, 0.0);
    } catch (const std::exception& error) {
        diagnostics.report(std::string("Error processing path: ") + error.what(), factsOf(error, path));
        root = nullptr;
    }

    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Dividing nanoseconds as a double keeps the fraction: 1,500,000 ns gives 1.5 ms, where a cast
    // to whole milliseconds would give 1.
    const double elapsedTimeMs =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1'000'000.0;
    return FolderSizeResult(root, elapsedTimeMs);
}
