#pragma once

// The info files of a freedesktop.org Trash: beside the Trash's `files`
// folder, an `info` folder holds NAME.trashinfo for every item files/NAME,
// saying where the item came from and when it was trashed, so that desktop
// trash tools can list it and put it back.

#include <ctime>
#include <string>
#include <string_view>

#include "platform/trash_info_folder.h"
#include "platform/unique_fd.h"

namespace brisel::helper {

// The value of "Path=": the path's bytes with everything but the characters
// that may stand unescaped in a URL path (letters, digits, "-_.!~*'()",
// ":@&=+$," and "/") written as "%XX", upper-case hex. Bytes that are not
// ASCII are escaped one by one, whatever their encoding.
std::string trashInfoPathValue(std::string_view path);

// The value of "DeletionDate=": YYYY-MM-DDThh:mm:ss.
std::string trashInfoDeletionDate(const std::tm& localTime);

// The whole info file.
std::string trashInfoText(std::string_view path, const std::tm& localTime);

// The info file written for one item before it is moved into a Trash.
class TrashInfoFile {
public:
    enum class Status {
        written,    // the file is there
        notATrash,  // the folder is not a Trash's `files` folder; nothing written
        failed,     // see errorNumber(); nothing written
    };

    // Writes info/NAME.trashinfo (NAME = `itemName`) beside the Trash folder
    // open as `filesFolder`, before the item is moved to files/NAME: Path=
    // `originalPath`, DeletionDate= `deletionTime` in local time. Only when
    // `filesFolder` is the `files` entry of its parent and that parent holds an
    // `info` folder. The file is created exclusively, mode 0600, owned by the
    // owner and group of `filesFolder`.
    //
    // An info file of that name whose item files/NAME does not exist describes
    // nothing any more (its item was removed by hand, or its move failed half
    // way): it is replaced, so that the item moved now is listed with its own
    // origin. One that has its item is never touched (failed, EEXIST).
    static TrashInfoFile write(int filesFolder, const std::string& itemName, std::string_view originalPath,
                               std::time_t deletionTime);
    // The same, with the Trash folder that holds `filesFolder` given rather
    // than found by "..": the info file then goes only there.
    static TrashInfoFile write(int trashFolder, int filesFolder, const std::string& itemName,
                               std::string_view originalPath, std::time_t deletionTime);
    // Nothing written: the trash folder is no Trash's `files` folder.
    static TrashInfoFile none() { return {Status::notATrash, 0}; }

    TrashInfoFile(TrashInfoFile&&) = default;
    TrashInfoFile& operator=(TrashInfoFile&&) = default;

    Status status() const { return status_; }
    int errorNumber() const { return errorNumber_; }

    // Removes the written file again, for a move that failed. A file put in its
    // place since is left alone.
    void discard();

private:
    TrashInfoFile(Status status, int errorNumber) : status_(status), errorNumber_(errorNumber) {}
    static TrashInfoFile writeInto(platform::UniqueFd infoFolder, int filesFolder, const std::string& itemName,
                                   std::string_view originalPath, std::time_t deletionTime);

    Status status_;
    int errorNumber_;
    platform::UniqueFd infoFolder_;
    std::string fileName_;
    platform::FileIdentity written_;
};

}  // namespace brisel::helper
