// getdents64 straight into our own buffer: no stream object, none of the status and flag
// calls that fdopendir makes for every directory.

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "directory_listing.h"

namespace platform {
namespace {

// Enough for a few hundred names per call; one per directory being read.
constexpr std::size_t kBufferSize = 16 * 1024;

}  // namespace

DirectoryListing::DirectoryListing(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

DirectoryListing::~DirectoryListing() { ::close(fd_); }

const char* DirectoryListing::next(int& error) {
    error = 0;
    if (buffer_ == nullptr) return nullptr;  // read to the end already
    for (;;) {
        if (offset_ >= filled_) {
            long n = ::syscall(SYS_getdents64, fd_, buffer_.get(), kBufferSize);
            if (n < 0) {
                error = errno;
                return nullptr;
            }
            if (n == 0) {
                // Kept open after its end only for what is opened relative to it: the buffer
                // goes now, so many such listings cost little.
                buffer_.reset();
                return nullptr;
            }
            filled_ = static_cast<std::size_t>(n);
            offset_ = 0;
        }
        // glibc's dirent64 has the kernel's record layout.
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + offset_);
        offset_ += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        return name;
    }
}

}  // namespace platform
