#pragma once

#include <optional>
#include <string>

#include "file_error.h"
#include "file_url.h"
#include "platform/file_system.h"
#include "platform/open_folder.h"

namespace brisel::helper {

// The file operations the trash work needs, in one replaceable object. The
// default manager answers from the real file system; tests derive from it to
// watch or steer single answers. Holds no state, so one instance serves every
// thread at once.
class FileManager {
public:
    virtual ~FileManager() = default;

    static const FileManager& defaultManager();

    // Moves the item `fromName` of `fromFolder` to `toName` in `toFolder`, never
    // replacing anything there and never following the item itself. Across file
    // systems it copies (keeping owner, mode, times and extended attributes as
    // `rules` allow) and then removes the source; if the copy fails, the
    // partial copy is removed and the source is left whole.
    virtual std::optional<FileError> moveItem(const platform::OpenFolder& fromFolder, const std::string& fromName,
                                              const platform::OpenFolder& toFolder, const std::string& toName,
                                              const platform::CopyRules& rules) const;
    // The Trash folder of the user the process runs as.
    virtual FileURL currentUserTrashDirectory() const;
};

}  // namespace brisel::helper
