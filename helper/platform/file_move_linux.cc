// The move of the file manager: rename when possible, else copy and remove,
// all relative to the two folders the caller opened and without following
// links, so a path swapped meanwhile can't lead it elsewhere.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace brisel::helper::platform {
namespace {

constexpr size_t kCopyBufferSize = 128 * 1024;

// The error number of a failed step, kept as the first one that happened.
struct Failure {
  int errorNumber = 0;
  explicit operator bool() const { return errorNumber != 0; }
};

Failure lastError() { return Failure{errno != 0 ? errno : EIO}; }

UniqueFd openFolder(int parent, const char* name) {
  return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Failure copyData(int from, int to) {
  std::vector<char> buffer(kCopyBufferSize);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return lastError();
    if (got == 0) return {};
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(to, buffer.data() + written, static_cast<size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return lastError();
      written += put;
    }
  }
}

// Extended attributes of an open file; names the destination's file system
// does not support are left behind, every other failure fails the copy.
Failure copyExtendedAttributes(int from, int to) {
  const ssize_t listSize = ::flistxattr(from, nullptr, 0);
  if (listSize < 0) return errno == ENOTSUP ? Failure{} : lastError();
  std::vector<char> names(static_cast<size_t>(listSize));
  const ssize_t listed = ::flistxattr(from, names.data(), names.size());
  if (listed < 0) return lastError();
  for (size_t offset = 0; offset < static_cast<size_t>(listed);) {
    const char* name = names.data() + offset;
    offset += std::char_traits<char>::length(name) + 1;
    const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
    if (valueSize < 0) return lastError();
    std::vector<char> value(static_cast<size_t>(valueSize));
    const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
    if (got < 0) return lastError();
    if (::fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0) != 0 && errno != ENOTSUP) {
      return lastError();
    }
  }
  return {};
}

// Owner, then mode (a change of owner clears set-id bits), attributes, times.
Failure copyMetadata(int to, const struct stat& status, int from) {
  if (::fchown(to, status.st_uid, status.st_gid) != 0) return lastError();
  if (::fchmod(to, status.st_mode & 07777) != 0) return lastError();
  if (const Failure failure = copyExtendedAttributes(from, to)) return failure;
  const timespec times[2] = {status.st_atim, status.st_mtim};
  if (::futimens(to, times) != 0) return lastError();
  return {};
}

bool sameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

Failure copyItem(int fromParent, const std::string& fromName, int toParent, const std::string& toName,
                 bool& created);

Failure copyFolderContents(int from, int to) {
  UniqueFd listing(::dup(from));
  if (!listing.valid()) return lastError();
  DIR* directory = ::fdopendir(listing.get());
  if (directory == nullptr) return lastError();
  listing.release();
  Failure failure;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) failure = lastError();
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool created = false;
    failure = copyItem(from, name, to, name, created);
    if (failure) break;
  }
  ::closedir(directory);
  return failure;
}

Failure copyItem(int fromParent, const std::string& fromName, int toParent, const std::string& toName,
                 bool& created) {
  struct stat status {};
  if (::fstatat(fromParent, fromName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return lastError();

  if (S_ISREG(status.st_mode)) {
    UniqueFd from(::openat(fromParent, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!from.valid() || ::fstat(from.get(), &opened) != 0) return lastError();
    if (!sameItem(status, opened)) return Failure{EAGAIN};
    UniqueFd to(::openat(toParent, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.valid()) return lastError();
    created = true;
    if (const Failure failure = copyData(from.get(), to.get())) return failure;
    if (const Failure failure = copyMetadata(to.get(), opened, from.get())) return failure;
    // The source goes next; the copy must be on the disk first.
    if (::fsync(to.get()) != 0) return lastError();
    return {};
  }

  if (S_ISDIR(status.st_mode)) {
    UniqueFd from = openFolder(fromParent, fromName.c_str());
    struct stat opened {};
    if (!from.valid() || ::fstat(from.get(), &opened) != 0) return lastError();
    if (!sameItem(status, opened)) return Failure{EAGAIN};
    if (::mkdirat(toParent, toName.c_str(), 0700) != 0) return lastError();
    created = true;
    UniqueFd to = openFolder(toParent, toName.c_str());
    if (!to.valid()) return lastError();
    if (const Failure failure = copyFolderContents(from.get(), to.get())) return failure;
    if (const Failure failure = copyMetadata(to.get(), opened, from.get())) return failure;
    if (::fsync(to.get()) != 0) return lastError();
    return {};
  }

  if (S_ISLNK(status.st_mode)) {
    std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
    const ssize_t length = ::readlinkat(fromParent, fromName.c_str(), target.data(), target.size());
    if (length < 0) return lastError();
    if (static_cast<size_t>(length) >= target.size()) return Failure{EAGAIN};
    target.resize(static_cast<size_t>(length));
    if (::symlinkat(target.c_str(), toParent, toName.c_str()) != 0) return lastError();
    created = true;
  } else {
    // FIFOs, sockets and device nodes are made anew.
    if (::mknodat(toParent, toName.c_str(), status.st_mode & (S_IFMT | 0700), status.st_rdev) != 0) {
      return lastError();
    }
    created = true;
    if (::fchmodat(toParent, toName.c_str(), status.st_mode & 07777, 0) != 0) return lastError();
  }
  if (::fchownat(toParent, toName.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
    return lastError();
  }
  if (!S_ISLNK(status.st_mode) && ::fchmodat(toParent, toName.c_str(), status.st_mode & 07777, 0) != 0) {
    return lastError();
  }
  const timespec times[2] = {status.st_atim, status.st_mtim};
  if (::utimensat(toParent, toName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
  return {};
}

// Removes an item and everything in it. `removedAny` tells whether the
// removal got as far as removing something.
Failure removeItem(int parent, const std::string& name, bool& removedAny) {
  struct stat status {};
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
  if (S_ISDIR(status.st_mode)) {
    UniqueFd folder = openFolder(parent, name.c_str());
    if (!folder.valid()) return lastError();
    std::vector<std::string> names;
    {
      UniqueFd listing(::dup(folder.get()));
      DIR* directory = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
      if (directory == nullptr) return lastError();
      listing.release();
      while (const dirent* entry = ::readdir(directory)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(child);
      }
      ::closedir(directory);
    }
    for (const std::string& child : names) {
      if (const Failure failure = removeItem(folder.get(), child, removedAny)) return failure;
    }
  }
  if (::unlinkat(parent, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0) return lastError();
  removedAny = true;
  return {};
}

std::optional<FileError> copyThenRemove(const OpenFolder& fromFolder, const std::string& fromName,
                                        const OpenFolder& toFolder, const std::string& toName) {
  const std::string source = fromFolder.pathOf(fromName);
  const std::string destination = toFolder.pathOf(toName);
  bool created = false;
  if (const Failure failure = copyItem(fromFolder.fd(), fromName, toFolder.fd(), toName, created)) {
    bool ignored = false;
    if (created) removeItem(toFolder.fd(), toName, ignored);
    return moveError(source, destination, failure.errorNumber);
  }
  bool removedAny = false;
  if (const Failure failure = removeItem(fromFolder.fd(), fromName, removedAny)) {
    if (!removedAny) {
      bool ignored = false;
      removeItem(toFolder.fd(), toName, ignored);
      return moveError(source, destination, failure.errorNumber);
    }
    return FileError{failure.errorNumber, "\"" + source + "\" was copied to \"" + destination +
                                              "\" but couldn't be removed completely: " +
                                              errorText(failure.errorNumber)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileError> moveItem(const OpenFolder& fromFolder, const std::string& fromName,
                                  const OpenFolder& toFolder, const std::string& toName) {
  if (::renameat2(fromFolder.fd(), fromName.c_str(), toFolder.fd(), toName.c_str(), RENAME_NOREPLACE) == 0) {
    return std::nullopt;
  }
  const int errorNumber = errno;
  if (errorNumber == EXDEV) return copyThenRemove(fromFolder, fromName, toFolder, toName);
  return moveError(fromFolder.pathOf(fromName), toFolder.pathOf(toName), errorNumber);
}

}  // namespace brisel::helper::platform
