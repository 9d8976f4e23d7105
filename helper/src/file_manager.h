#pragma once

#include <optional>
#include <string>

#include "content_type.h"
#include "file_error.h"
#include "file_url.h"

namespace brisel::helper {


// The file operations the trash work needs, in one replaceable object. The
// default manager answers from the real file system; tests derive from it to
// watch or steer single answers. Holds no state, so one instance serves every
// thread at once.
class FileManager {
 public:
  virtual ~FileManager() = default;

  static const FileManager& defaultManager();

  // Whether something exists at `path`, following symbolic links.
  virtual bool fileExistsAtPath(const std::string& path) const;
  // The content type of the item at `url` itself, or none when it can't be read.
  virtual std::optional<ContentType> contentTypeOfItem(const FileURL& url) const;
  // Moves the item at `source` to `destination`, never replacing anything
  // there. Across file systems it copies (keeping owner, mode, times and
  // extended attributes) and then removes the source; if the copy fails, the
  // partial copy is removed and the source is left whole.
  virtual std::optional<FileError> moveItem(const FileURL& source, const FileURL& destination) const;
  // The Trash folder of the user the process runs as.
  virtual FileURL currentUserTrashDirectory() const;
};

}  // namespace brisel::helper
