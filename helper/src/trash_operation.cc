#include "trash_operation.h"

#include <cerrno>
#include <ctime>

#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/open_folder.h"
#include "privileged_helper_messages.h"
#include "trash_info_file.h"
#include "unique_destination_url.h"

namespace brisel::helper {
namespace {

using platform::OpenFolder;

// An info file's size but for its escaped path: its key, its date, its lines.
constexpr std::uint64_t kInfoFileRoom = 64;

// The Trash that holds the trash folder when it is a Trash's `files`
// folder: opened by its proven path, and holding that very folder.
std::optional<OpenFolder> trashHolding(const OpenFolder& files, const std::string& filesPath) {
    const FileURL url = FileURL::fileURLWithPath(filesPath);
    if (url.lastPathComponent() != "files") return std::nullopt;
    int ignored = 0;
    auto trash = OpenFolder::openWithoutLinks(url.deletingLastPathComponent().path(), ignored);
    if (!trash || !trash->holdsEntry("files", files)) return std::nullopt;
    return trash;
}

}  // namespace

void trashItem(const FileManager& fileManager, const std::string& path, const std::optional<FileURL>& trashDirectory,
               const Requester& requester, const PrivilegedHelperProtocol::TrashReply& reply) {
    const FileURL source = FileURL::fileURLWithPath(path).standardized();
    const FileURL trash = (trashDirectory ? *trashDirectory : fileManager.currentUserTrashDirectory()).standardized();
    const std::string itemName = source.lastPathComponent();
    const FileURL preferred = trash.appendingPathComponent(itemName);
    const auto fail = [&](int errorNumber) {
        reply(false, moveError(source.path(), preferred.path(), errorNumber).localizedDescription, std::nullopt);
    };
    // An empty path names nothing and the root can't be moved; neither has a
    // name to number, and naming them would look outside the trash folder.
    if (itemName.empty()) return fail(ENOENT);
    if (itemName == "/") return fail(EBUSY);

    // Resolve once: from here on both folders are what was opened now, however
    // their paths change meanwhile.
    const std::string itemFolderPath = source.deletingLastPathComponent().path();
    int errorNumber = 0;
    const auto itemFolder = OpenFolder::open(itemFolderPath, errorNumber);
    const auto trashFolder = itemFolder ? OpenFolder::open(trash.path(), errorNumber) : std::nullopt;
    const auto provenItemFolder = itemFolder ? itemFolder->resolvedPath() : std::nullopt;
    const auto provenTrashFolder = trashFolder ? trashFolder->resolvedPath() : std::nullopt;
    MoveRequest request{path, trashDirectory ? trashDirectory->path() : trash.path(), source.path(), trash.path()};

    if (!provenItemFolder || !provenTrashFolder) {
        // A folder that can't be opened, or whose path leads elsewhere than the
        // helper's own view of it (a link swapped meanwhile, another mount
        // namespace, a mount over it). Only someone allowed to ask about the
        // paths as given learns why, and only what those very paths, walked
        // without following any link, show: the error must not tell anyone what
        // exists where they can't look.
        if (const auto refusal = requester.authorize(request)) return reply(false, *refusal, std::nullopt);
        const bool opened = itemFolder && trashFolder;
        if (requester.isRoot) return fail(opened ? ELOOP : errorNumber);
        // ELOOP is what a link on the way gives, whatever lies behind it.
        int literalError = 0;
        if (!opened && errorNumber != ELOOP &&
            !OpenFolder::openWithoutLinks(itemFolder ? trash.path() : itemFolderPath, literalError) &&
            literalError == errorNumber) {
            return fail(errorNumber);
        }
        return reply(false,
                     messages::notAuthorizedText(request.sentItemPath, request.sentTrashDirectoryPath,
                                                 "the path leads through a link or out of the helper's view"),
                     std::nullopt);
    }
    request.itemPath = platform::joinPath(*provenItemFolder, itemName);
    request.trashDirectoryPath = *provenTrashFolder;
    const auto trashOfFiles = trashHolding(*trashFolder, *provenTrashFolder);
    if (const auto refusal = requester.authorize(request)) return reply(false, *refusal, std::nullopt);
    if (!requester.isRoot) {
        if (const auto storage =
                platform::storageControlledBetween(itemFolder->fd(), trashFolder->fd(), requester.uid)) {
            return reply(false,
                         "\"" + source.path() + "\" couldn't be moved to \"" + preferred.path() +
                             "\": the item or the Trash folder lies on a file system you control (" + *storage +
                             "), and the helper copies nothing to or from one",
                         std::nullopt);
        }
    }

    const FileURL destination = uniqueDestinationURL(*trashFolder, preferred);
    const std::string destinationName = destination.lastPathComponent();
    // In a freedesktop.org Trash the info file goes first, as desktop trash
    // tools do, so that they see the name as taken. Whether it could be written
    // or not, the move goes ahead: moving the item is the job.
    // Root writes it: for anyone else it must fit in what an ordinary user
    // may use, or the item goes without.
    const bool infoFits =
        requester.isRoot ||
        (trashOfFiles && platform::fitsInUsersRoom(trashOfFiles->fd(), kInfoFileRoom + 3 * request.itemPath.size()));
    TrashInfoFile info = trashOfFiles && infoFits
                             ? TrashInfoFile::write(trashOfFiles->fd(), trashFolder->fd(), destinationName,
                                                    request.itemPath, std::time(nullptr))
                             : TrashInfoFile::none();
    // The trash folder moved out of the Trash that was authorized since: the
    // item would go where its info file can't describe it.
    if (trashOfFiles && !trashOfFiles->holdsEntry("files", *trashFolder)) {
        info.discard();
        return fail(EAGAIN);
    }
    const platform::CopyRules rules{requester.isRoot};
    if (const auto error = fileManager.moveItem(*itemFolder, itemName, *trashFolder, destinationName, rules)) {
        if (!error->itemIsAtDestination) info.discard();
        return reply(false, error->localizedDescription, std::nullopt);
    }
    reply(true, std::nullopt, destination);
}

}  // namespace brisel::helper
