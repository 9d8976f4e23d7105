/*
 * Wraps the system calls for choosing, making and filling a Trash folder, and reports failures
 * through errno values. A move compares mount ids to choose the Trash, makes and opens its
 * folders, then renames the item relative to the open folders. Holding descriptors keeps the later
 * steps on the same folder even if its path changes meanwhile.
 */
#include "platform/trash_folders.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace brisel::trash::platform {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescapeMountField(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // At the last character i + 1 equals the size, for which substr answers an empty string
        // instead of throwing. In mnt\040point the digits 040 are octal for 32, a space, and are
        // then skipped.
        const std::string digits = field.substr(i + 1, 3);
        if (field[i] == '\\' && digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
            text += static_cast<char>(std::stoi(digits, nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

}  // namespace

UniqueFd openFolderAt(int parent, const std::string& name) {
    return UniqueFd(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool isEntryOf(int parent, const std::string& name, int fd) {
    struct stat entry {
    }, held{};
    // Inode numbers are unique only within a device, so both are compared. A failed status call
    // answers false.
    return ::fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
           entry.st_dev == held.st_dev && entry.st_ino == held.st_ino;
}

std::optional<std::uint64_t> mountIdOfNearestExisting(const std::string& path) {
    std::string candidate = path;
    for (;;) {
        const UniqueFd folder(::open(candidate.empty() ? "/" : candidate.c_str(), O_PATH | O_CLOEXEC));
        if (folder.valid()) return mountIdOf(folder.get());
        // A missing entry moves the search up: /a/b becomes /a, then the empty string, which is
        // opened as the root. Another error, such as EACCES, ends it without an id.
        if (errno != ENOENT || candidate.empty()) return std::nullopt;
        candidate.erase(candidate.rfind('/') == std::string::npos ? 0 : candidate.rfind('/'));
    }
}

std::optional<std::string> mountPointOf(std::uint64_t mountId) {
    std::ifstream mounts("/proc/self/mountinfo");
    // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ..."
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::uint64_t id = 0;
        std::string parent, device, root, mountPoint;
        if (fields >> id >> parent >> device >> root >> mountPoint && id == mountId) {
            return unescapeMountField(mountPoint);
        }
    }
    errno = ENOENT;
    return std::nullopt;
}

int makeFolder(int parent, const std::string& name, bool& made) {
    made = ::mkdirat(parent, name.c_str(), 0700) == 0;
    // An existing entry counts as success whatever its type, so the caller has to open it as a
    // folder to be sure.
    if (made || errno == EEXIST) return 0;
    return errno;
}

int makeFolders(const std::string& path, std::vector<std::string>& made) {
    // For /a/b the prefixes are /a, then the whole path once no slash is left. On a failure, made
    // still lists the folders created before it, so the caller can remove them.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (!folder.empty()) {
            if (::mkdir(folder.c_str(), 0700) == 0) {
                made.push_back(std::move(folder));
            } else if (errno != EEXIST) {
                return errno;
            }
        }
        if (slash == std::string::npos) return 0;
    }
}

void removeEmptyFolder(const std::string& path) { ::rmdir(path.c_str()); }

uid_t currentUser() { return ::geteuid(); }

int renameWithoutReplacing(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
    return ::renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

std::string errorText(int errorNumber) { return std::generic_category().message(errorNumber); }

}  // namespace brisel::trash::platform
