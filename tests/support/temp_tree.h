#pragma once

// A temporary folder for one test, with short ways to fill it and to read back what the
// system itself says of an item (sizes from lstat, never from the code under test).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

// Who may enter the tree's root: only its owner, or everyone (for a test whose subject runs
// as 65534 throughout).
enum class TreeAccess { OwnerOnly, Everyone };

class TempTree {
public:
    explicit TempTree(TreeAccess access = TreeAccess::OwnerOnly);
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::filesystem::path path() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    std::string operator/(const std::string& relative) const { return path(relative); }

    // Each makes missing parent folders and answers the item's full path.
    std::string file(const std::string& relative, std::uint64_t size, char fill = 'x');
    std::string sparseFile(const std::string& relative, std::uint64_t size);
    std::string folder(const std::string& relative);
    std::string symlink(const std::string& relative, const std::string& target);
    std::string hardLink(const std::string& relative, const std::string& existingRelative);
    std::string fifo(const std::string& relative);

    // Lets uid/gid 65534 into the whole tree (the temp root itself is 0700).
    void openToEveryone() const;

private:
    void makeParents(const std::string& relative);
    std::string root_;
};

struct stat lstatOf(const std::string& path);
std::uint64_t logicalSize(const std::string& path);
