/*
 * Turns a request to remove one item into a RemovalOutcome with a one-line text for the screen. A
 * move is tried as the user first; only when that is not permitted does it go on to the helper's
 * client, after the prompter's consent and with the terminal lent to it. Deletion for good is a
 * separate path that never turns to the helper. Failures come back as outcomes with their text
 * built here.
 */
#include "trash_workflow.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "file_facts.h"
#include "helper_client_runner.h"
#include "user_trash.h"

namespace {

constexpr const char* kClientName = "brisel-helper-client";
constexpr const char* kHelperPackage = "brisel-helper";
constexpr const char* kHelperSocketUnit = "omvara.BriselPrivilegedHelper.socket";

RemovalOutcome failure(const std::string& text) {
    RemovalOutcome outcome;
    outcome.status = RemovalOutcome::Status::failed;
    outcome.errorText = text;
    return outcome;
}

}  // namespace

TrashWorkflow::TrashWorkflow(std::optional<std::string> helperClient, TrashPrompter& prompter)
    : helperClient_(std::move(helperClient)), prompter_(prompter) {}

// Asks again why the move is refused, after the attempt itself. If the check now finds nothing in
// the way, the general sentence at the end is used, so the answer is never empty.
std::string TrashWorkflow::refusalCause(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    switch (removalRefusal(path)) {
        case RemovalRefusal::folderNotWritable:
            return "the folder it lies in (" + folder + ") is not writable by you";
        case RemovalRefusal::stickyFolder:
            return "it lies in " + folder + ", where only an item's owner may move it, and it is not yours";
        case RemovalRefusal::none:
            break;
    }
    return "it is not yours to move";
}

RemovalOutcome TrashWorkflow::moveToTrash(const std::string& path) {
    const brisel::trash::TrashOutcome outcome = brisel::trash::moveToUserTrash(path);
    switch (outcome.status) {
        case brisel::trash::TrashOutcome::Status::moved:
            // The item's place in the Trash is cut back to its folder: /home/u/Trash/files/a gives
            // /home/u/Trash/files.
            return {RemovalOutcome::Status::done, "", false,
                    std::filesystem::path(outcome.trashedPath).parent_path().string()};
        case brisel::trash::TrashOutcome::Status::notPermitted:
            return moveWithAdministratorRights(path, refusalCause(path));
        case brisel::trash::TrashOutcome::Status::failed:
            return failure(outcome.errorText);
    }
    return failure(path + ": not moved");
}

RemovalOutcome TrashWorkflow::moveWithAdministratorRights(const std::string& path, const std::string& cause) {
    const std::string name = helperClient_.value_or(kClientName);
    const std::optional<std::string> client = findProgram(name);
    // Looked for before the question is put, so that the user is not asked to agree to a move that
    // cannot be started.
    if (!client) {
        return failure(path + " was not moved: " + cause + ", and " + name +
                       " (which moves it with administrator rights) is not installed; install the " + kHelperPackage +
                       " package");
    }
    if (!prompter_.allowAdministratorRights(path, cause)) {
        return {RemovalOutcome::Status::declined, path + " was not moved", false};
    }
    std::string errorText;
    // Settled while the screen is still ours: a failure here returns before the terminal is lent,
    // so there is nothing to take back.
    const std::string trashDirectory = brisel::trash::trashFilesDirectoryFor(path, errorText);
    if (trashDirectory.empty()) return failure(errorText);
    prompter_.lendTerminal(path);
    const HelperClientRun run = runHelperClient(*client, path, trashDirectory);
    // Taken back before the result is looked at, so that each outcome below returns with the
    // terminal restored.
    prompter_.takeTerminalBack();
    if (run.moved) return {RemovalOutcome::Status::done, "", true, trashDirectory};
    if (run.exitStatus == kClientNoConnection) {
        return failure(path + " was not moved: the privileged helper is not running (" + run.errorText +
                       "); install the " + kHelperPackage + " package, or start it: systemctl start " +
                       kHelperSocketUnit);
    }
    if (run.exitStatus == kClientNotAuthorized) {
        return failure(path + " was not moved: administrator rights were not granted (" + run.errorText + ")");
    }
    // The client's own text may or may not name the item; ours always does.
    if (run.errorText.find(path) != std::string::npos) return failure(run.errorText);
    return failure(path + " was not moved: " + run.errorText);
}

RemovalOutcome TrashWorkflow::deletePermanently(const ScannedPath& item) {
    const std::string path = item.itemPath();
    const ScannedDeletion deletion = deleteScannedItem(item);
    switch (deletion.status) {
        case ScannedDeletion::Status::deleted:
            return {RemovalOutcome::Status::done, "", false};
        case ScannedDeletion::Status::changed:
            // The item itself and a folder above it get different texts, as `where` names the
            // place that no longer matches the scan.
            if (deletion.where == path) return failure(path + " was not deleted: it changed since the scan");
            return failure(path + " was not deleted: the folder " + deletion.where +
                           " on the way to it changed since the scan");
        case ScannedDeletion::Status::failed:
            break;
    }
    // Names the item, then the place that failed if it is another one. For /a/b with some of it
    // gone and EBUSY at /a/b/c the text is "/a/b was not deleted whole: /a/b/c: another file
    // system is mounted on it or inside it".
    std::string text = path + (deletion.removedAny ? " was not deleted whole: " : " was not deleted: ");
    if (deletion.where != path) text += deletion.where + ": ";
    switch (deletion.errorNumber) {
        case EBUSY:  // the removal never leaves the item's file system
            return failure(text + "another file system is mounted on it or inside it");
        case EAGAIN:  // a folder inside it was moved or swapped meanwhile
            return failure(text + "it changed while it was being deleted");
        default:
            return failure(text + std::strerror(deletion.errorNumber));
    }
}
