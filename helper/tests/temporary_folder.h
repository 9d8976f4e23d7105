#pragma once

#include <filesystem>
#include <string>

namespace brisel::helper::testing {

// A fresh folder under /tmp, mode 0755, removed with everything in it when
// the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Small builders for test trees.
void writeFile(const std::string& path, const std::string& content = "x");
std::string readFile(const std::string& path);

}  // namespace brisel::helper::testing
