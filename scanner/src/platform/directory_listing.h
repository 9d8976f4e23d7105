#pragma once

// Reading one open directory's names, the cheapest way the system offers.

#include <cstddef>
#include <memory>

namespace platform {

// Lists an open directory in the order the file system returns its entries, leaving out "."
// and "..". Owns the descriptor and closes it; sub-directories are opened relative to fd().
class DirectoryListing {
public:
    explicit DirectoryListing(int fd);
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    int fd() const { return fd_; }

    // The next name (valid until the following call), or null at the end or on a read
    // error; error is then 0 or the errno value.
    const char* next(int& error);

private:
    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t filled_ = 0;
    std::size_t offset_ = 0;
};

}  // namespace platform
