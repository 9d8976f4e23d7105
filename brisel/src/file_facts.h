#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the browser asks of the file system itself, apart from the scan.

enum class RemovalRefusal { none, folderNotWritable, stickyFolder };

// Why the user may not take `path` out of its folder (none: nothing in the folder stops it).
RemovalRefusal removalRefusal(const std::string& path);

struct FileStatus {
    std::string kind;   // "folder", "file", "symbolic link", ...
    std::string owner;  // a name, else the number
    std::string group;
    std::string mode;  // "drwxr-x---"
    std::uint64_t linkCount = 0;
    std::optional<std::string> linkTarget;
};

// Whether both paths lie on the same file system (false when either cannot be examined).
bool onSameFileSystem(const std::string& a, const std::string& b);

// Suspends the program as Ctrl-Z would in a cooked terminal, until it is continued.
void suspendSelf();

// The item's status now; nullopt when it is gone or cannot be examined.
std::optional<FileStatus> fileStatus(const std::string& path);

// Opens $SHELL (else /bin/sh) in `folder` on the terminal as it is, and waits for it; answers
// one line on failure.
std::optional<std::string> runShellIn(const std::string& folder);

// A folder under `root` that this process has open now (a scan reading it), the deepest of
// them; nullopt when none is.
std::optional<std::string> folderBeingRead(const std::string& root);
