// getdents64 straight into our own buffer: no stream object, none of the status and flag
// calls that fdopendir makes for every directory.

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "directory_listing.h"

namespace platform {
namespace {

// Enough for a few hundred names per call; one lives per open directory of the walk.
constexpr std::size_t kBufferSize = 16 * 1024;

// Buffers of listings this thread has read to the end, for the next ones to reuse: a walk
// opens one directory after another, and a fresh 16 KiB block each time costs the allocator a
// search and the kernel new pages to fill. A listing gives its buffer back at its end, so a
// thread seldom needs more than a few.
constexpr std::size_t kMostSpareBuffers = 4;
thread_local std::vector<std::unique_ptr<char[]>> spareBuffers;

std::unique_ptr<char[]> takeBuffer() {
    if (spareBuffers.empty()) return std::make_unique_for_overwrite<char[]>(kBufferSize);
    std::unique_ptr<char[]> buffer = std::move(spareBuffers.back());
    spareBuffers.pop_back();
    return buffer;
}

void giveBack(std::unique_ptr<char[]> buffer) {
    if (buffer == nullptr || spareBuffers.size() >= kMostSpareBuffers) return;
    try {
        spareBuffers.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
        // Not kept; the buffer is simply freed.
    }
}

}  // namespace

DirectoryListing::DirectoryListing(int fd) : fd_(fd), buffer_(takeBuffer()) {}

// A listing read to its end stays open only for the sub-directories opened relative to it;
// its buffer went back then.
DirectoryListing::~DirectoryListing() {
    ::close(fd_);
    giveBack(std::move(buffer_));
}

void DirectoryListing::releaseSpareBuffers() {
    spareBuffers.clear();
    spareBuffers.shrink_to_fit();
}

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
                giveBack(std::move(buffer_));
                buffer_ = nullptr;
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
