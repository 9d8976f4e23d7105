#pragma once

#include <optional>
#include <string>

#include "folder_contents.h"
#include "platform/unique_fd.h"

namespace brisel::helper::platform {

// A folder opened once (an O_PATH descriptor): every name is looked up in it
// and every move goes from or to it, so a folder of its path swapped for a
// symbolic link or another folder later can't redirect anything.
class OpenFolder : public FolderContents {
 public:
  // Opens the folder at `path`, following symbolic links on the way there.
  // None, with the errno value in `errorNumber`, when that fails.
  static std::optional<OpenFolder> open(const std::string& path, int& errorNumber);

  int fd() const { return fd_.get(); }
  // The path it was opened by, for texts that name what the caller asked for.
  const std::string& path() const { return path_; }
  // `name` in it, by the path it was opened by.
  std::string pathOf(const std::string& name) const;
  // Where the open folder is now, as the kernel names it; none when that
  // can't be read.
  std::optional<std::string> resolvedPath() const;

  bool nameIsTaken(const std::string& name) const override;
  std::optional<ContentType> contentTypeOfItem(const std::string& name) const override;

 private:
  OpenFolder(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::string path_;
};

// `name` appended to the folder `folder` ("/" and "a" give "/a").
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace brisel::helper::platform
