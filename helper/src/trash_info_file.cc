/*
 * Builds the text of a Trash info file and puts it on disk ahead of the item's move. The two write
 * overloads differ in how they find the info folder; writeInto then creates the file and keeps the
 * folder, name and identity, which discard needs to take that file back.
 */
#include "trash_info_file.h"

#include <cerrno>
#include <cstdio>

namespace brisel::helper {
namespace {

bool standsUnescaped(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // "%" is not in the list, so a literal one becomes "%25" and can't be mistaken for an escape.
    return std::string_view("-_.!~*'():@&=+$,/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string trashInfoPathValue(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string value;
    value.reserve(path.size());
    for (const char byte : path) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside kHex.
        const auto c = static_cast<unsigned char>(byte);
        if (standsUnescaped(c)) {
            value += byte;
        } else {
            // The high half comes first: a space (0x20) becomes "%20", the byte 0xC3 "%C3".
            value += '%';
            value += kHex[c >> 4];
            value += kHex[c & 0xF];
        }
    }
    return value;
}

std::string trashInfoDeletionDate(const std::tm& localTime) {
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
                  localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    return text;
}

std::string trashInfoText(std::string_view path, const std::tm& localTime) {
    // A newline in the path is escaped to "%0A", so it can't start another line of the file.
    return "[Trash Info]\nPath=" + trashInfoPathValue(path) + "\nDeletionDate=" + trashInfoDeletionDate(localTime) +
           "\n";
}

namespace {

// Without an open folder, error number 0 means there is no Trash here, anything else that opening
// it failed.
TrashInfoFile::Status statusOfMissingInfoFolder(int errorNumber) {
    return errorNumber == 0 ? TrashInfoFile::Status::notATrash : TrashInfoFile::Status::failed;
}

}  // namespace

TrashInfoFile TrashInfoFile::write(int filesFolder, const std::string& itemName, std::string_view originalPath,
                                   std::time_t deletionTime) {
    int errorNumber = 0;
    platform::UniqueFd infoFolder = platform::openInfoFolderBeside(filesFolder, errorNumber);
    if (!infoFolder.valid()) return {statusOfMissingInfoFolder(errorNumber), errorNumber};
    return writeInto(std::move(infoFolder), filesFolder, itemName, originalPath, deletionTime);
}

TrashInfoFile TrashInfoFile::write(int trashFolder, int filesFolder, const std::string& itemName,
                                   std::string_view originalPath, std::time_t deletionTime) {
    int errorNumber = 0;
    platform::UniqueFd infoFolder = platform::openInfoFolderIn(trashFolder, filesFolder, errorNumber);
    if (!infoFolder.valid()) return {statusOfMissingInfoFolder(errorNumber), errorNumber};
    return writeInto(std::move(infoFolder), filesFolder, itemName, originalPath, deletionTime);
}

TrashInfoFile TrashInfoFile::writeInto(platform::UniqueFd infoFolder, int filesFolder, const std::string& itemName,
                                       std::string_view originalPath, std::time_t deletionTime) {
    int errorNumber = 0;
    uid_t owner = 0;
    gid_t group = 0;
    if (!platform::ownerOf(filesFolder, owner, group)) return {Status::failed, errno};
    std::tm localTime{};
    if (localtime_r(&deletionTime, &localTime) == nullptr) return {Status::failed, EOVERFLOW};

    // Marked as written early, but it is returned only once creation succeeded; the failures below
    // return a new object.
    TrashInfoFile file(Status::written, 0);
    file.fileName_ = itemName + ".trashinfo";
    const std::string text = trashInfoText(originalPath, localTime);
    errorNumber = platform::createFileExclusively(infoFolder.get(), file.fileName_, text, owner, group, file.written_);
    if (errorNumber == EEXIST && !platform::entryExists(filesFolder, itemName)) {
        // Left over without its item: replace it. Should it be replaced again in
        // between, that one stays and this item goes without.
        errorNumber = platform::removeFile(infoFolder.get(), file.fileName_);
        // ENOENT means the leftover has already gone, which frees the name just as well.
        if (errorNumber == 0 || errorNumber == ENOENT) {
            errorNumber =
                platform::createFileExclusively(infoFolder.get(), file.fileName_, text, owner, group, file.written_);
        }
    }
    if (errorNumber != 0) return {Status::failed, errorNumber};
    file.infoFolder_ = std::move(infoFolder);
    return file;
}

void TrashInfoFile::discard() {
    // Does nothing for a result that never wrote a file, so callers needn't check the status
    // first.
    if (status_ != Status::written || !infoFolder_.valid()) return;
    platform::removeFileIfUnchanged(infoFolder_.get(), fileName_, written_);
    infoFolder_.reset();
}

}  // namespace brisel::helper
