#pragma once

#include <optional>
#include <string>

#include "content_type.h"

namespace brisel::helper {

// The two questions the naming rules ask about the folder that a free name is
// chosen in. Each program answers them its own way: the helper relative to a
// folder it holds open, another program however it reaches its folder.
class FolderContents {
public:
    virtual ~FolderContents() = default;
    // Whether something exists under `name` in the folder. A symbolic link
    // counts only when its target exists; any failure reads as "nothing there".
    virtual bool nameIsTaken(const std::string& name) const = 0;
    // The content type of the item under `name` itself (a symbolic link is not
    // followed), or none when it can't be read.
    virtual std::optional<ContentType> contentTypeOfItem(const std::string& name) const = 0;
};

}  // namespace brisel::helper
