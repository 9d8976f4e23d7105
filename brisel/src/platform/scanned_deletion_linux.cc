#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/file_removal_linux.h"
#include "platform/file_tree_linux.h"
#include "scanned_deletion.h"

namespace file_tree = brisel::helper::platform;

namespace {

ScannedDeletion changed(const ScannedPath& item, std::size_t step) {
    return {ScannedDeletion::Status::changed, item.pathThrough(step + 1), 0, false};
}

ScannedDeletion failed(const ScannedPath& item, std::size_t step, int errorNumber, bool removedAny = false) {
    return {ScannedDeletion::Status::failed, item.pathThrough(step + 1), errorNumber, removedAny};
}

// A folder the scan knew no identity of cannot be told from another: it counts as changed,
// and a scan again records it.
bool isScannedFolder(const struct stat& status, const ScannedPath::Step& step) {
    return S_ISDIR(status.st_mode) && step.identity &&
           *step.identity == FolderIdentity{static_cast<std::uint64_t>(status.st_dev), status.st_ino};
}

// What openChildFolder checks the opened folder against.
struct stat expectedStatus(const ScannedPath::Step& step) {
    struct stat status {};
    status.st_dev = static_cast<dev_t>(step.identity->device);
    status.st_ino = static_cast<ino_t>(step.identity->inode);
    return status;
}

}  // namespace

ScannedDeletion deleteScannedItem(const ScannedPath& item) {
    const std::vector<ScannedPath::Step>& steps = item.steps;
    if (steps.size() < 2) return failed(item, steps.empty() ? 0 : steps.size() - 1, EINVAL);  // the scanned folder

    // The scanned folder by the path the user gave: the links on the way to it are theirs.
    file_tree::UniqueFd folder(::open(steps.front().name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!folder.valid()) return errno == ENOTDIR ? changed(item, 0) : failed(item, 0, errno);
    if (::fstat(folder.get(), &status) != 0) return failed(item, 0, errno);
    if (!isScannedFolder(status, steps.front())) return changed(item, 0);

    // Below it, one folder open at a time, however deep the item lies.
    const std::size_t last = steps.size() - 1;
    for (std::size_t i = 1; i < last; ++i) {
        if (!steps[i].identity) return changed(item, i);
        file_tree::Failure failure;
        file_tree::UniqueFd next =
            file_tree::openChildFolder(folder.get(), steps[i].name, expectedStatus(steps[i]), failure);
        if (failure) {
            // A link (ELOOP, or ENOTDIR with O_DIRECTORY), a file or another folder in its place.
            const int error = failure.errorNumber;
            return error == EAGAIN || error == ELOOP || error == ENOTDIR ? changed(item, i) : failed(item, i, error);
        }
        folder = std::move(next);
    }

    const ScannedPath::Step& target = steps[last];
    std::uint64_t mount = 0;
    if (const file_tree::Failure failure = file_tree::statEntry(folder.get(), target.name.c_str(), status, mount)) {
        return failed(item, last, failure.errorNumber);
    }
    // A folder must be the one scanned; an item that was not a folder must not have become one.
    const auto isTarget = [&](const struct stat& entry) {
        return target.isFolder ? isScannedFolder(entry, target) : !S_ISDIR(entry.st_mode);
    };
    if (!isTarget(status)) return changed(item, last);
    // The removal looks at the item again itself: it must still be what was checked here.
    bool first = true;
    const auto stillTheTarget = [&](const struct stat& entry) {
        return !std::exchange(first, false) || isTarget(entry);
    };
    bool removedAny = false;
    if (const file_tree::Failure failure =
            file_tree::removeTree(folder.get(), target.name, stillTheTarget, removedAny)) {
        if (failure.errorNumber == EAGAIN && !removedAny) return changed(item, last);
        return failed(item, last, failure.errorNumber, removedAny);
    }
    return {ScannedDeletion::Status::deleted, "", 0, false};
}
