#pragma once

#include <string>
#include <vector>

namespace brisel::helper::testing {

// Watches folders for entries created in them, and unless `creationsOnly`
// also for entries written or changed in their attributes, so that a test
// sees even what was made and removed again, or changed and changed back.
class FolderWatch {
public:
    // Throws when the watch can't be set up.
    explicit FolderWatch(const std::vector<std::string>& folders, bool creationsOnly = false);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // What happened since the last call, one line per event ("created NAME in
    // FOLDER"); empty when nothing did.
    std::vector<std::string> events();

private:
    int fd_ = -1;
    std::vector<std::pair<int, std::string>> watches_;
};

}  // namespace brisel::helper::testing
