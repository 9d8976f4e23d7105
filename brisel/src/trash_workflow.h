#pragma once

#include <optional>
#include <string>

#include "scanned_deletion.h"

// What the workflow needs from the screen: a question, and the terminal lent to the helper's
// client (and an authentication agent) while it runs. Tests answer it without a terminal.
class TrashPrompter {
public:
    virtual ~TrashPrompter() = default;
    // `cause` says why the user's own move was refused.
    virtual bool allowAdministratorRights(const std::string& path, const std::string& cause) = 0;
    virtual void lendTerminal(const std::string& path) = 0;
    virtual void takeTerminalBack() = 0;
};

struct RemovalOutcome {
    enum class Status { done, declined, failed };
    Status status = Status::failed;
    std::string errorText;  // declined, failed: one line naming the item
    bool withAdministratorRights = false;
    std::string trashFolder{};  // done by a move: the `files` folder of the Trash it went to
};

// Moving an item to the Trash (the user's own, else through the privileged helper when the
// user agrees) or deleting it for good, and what came of it.
class TrashWorkflow {
public:
    TrashWorkflow(std::optional<std::string> helperClient, TrashPrompter& prompter);

    RemovalOutcome moveToTrash(const std::string& path);
    // As the user, never with administrator rights: what the user may not remove stays, and
    // so does everything when a folder on the way is not the one scanned.
    RemovalOutcome deletePermanently(const ScannedPath& item);

    // Why the user cannot move `path` themselves, in words.
    static std::string refusalCause(const std::string& path);

private:
    RemovalOutcome moveWithAdministratorRights(const std::string& path, const std::string& cause);

    std::optional<std::string> helperClient_;
    TrashPrompter& prompter_;
};
