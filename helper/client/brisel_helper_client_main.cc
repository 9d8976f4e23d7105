// brisel-helper-client: asks omvara.BriselPrivilegedHelper for a ping or to
// move an item into a Trash folder, and prints the answer.
//
//   brisel-helper-client ping [--socket PATH]
//   brisel-helper-client trash PATH [--trash-dir DIR] [--socket PATH] [--no-ask-password]
//   brisel-helper-client --version
//
// Without --trash-dir the item goes to the user's own Trash for its file
// system (the home Trash, or $topdir/.Trash-UID), made as the user if missing.
// A trash request needs polkit's authorization for this user. When standard
// input is a terminal (and --no-ask-password is not given), polkit's text
// agent runs for this process, so that polkit can ask for a password here.
//
// Exit status: 0 on success, 1 when the helper reports a failed move, 2 when
// the connection is invalid (refused or broken), 4 when the move was not
// authorized, 64 on a usage error.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisel_version.h"
#include "helper_client.h"
#include "platform/authentication_agent.h"
#include "user_trash.h"

namespace {

constexpr int kHelperFailure = 1;
constexpr int kConnectionInvalid = 2;
constexpr int kNotAuthorized = 4;
constexpr int kUsageError = 64;

struct Command {
    std::string name;
    std::optional<std::string> path;
    std::optional<std::string> trashDirectory;
    std::string socketPath = brisel::helper::client::kDefaultSocketPath;
    bool askPassword = true;
};

// `path` made absolute from the current folder, as the user means it (the
// helper's folder is another). None, with a line saying so, when the current
// folder can't be told: it was removed since the shell entered it.
std::optional<std::string> absolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        std::fprintf(
            stderr,
            "brisel-helper-client: %s is relative, and the current folder can't be told (%s): give an absolute path\n",
            path.c_str(), error.message().c_str());
        return std::nullopt;
    }
    return absolute.string();
}

std::optional<Command> parse(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    Command command;
    command.name = argv[1];
    std::vector<std::string_view> positional;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--socket" && i + 1 < argc) {
            command.socketPath = argv[++i];
        } else if (argument == "--trash-dir" && i + 1 < argc && command.name == "trash") {
            command.trashDirectory = argv[++i];
        } else if (argument == "--no-ask-password" && command.name == "trash") {
            command.askPassword = false;
        } else if (argument.starts_with("--")) {
            return std::nullopt;
        } else {
            positional.push_back(argument);
        }
    }
    if (command.name == "ping" && positional.empty()) return command;
    if (command.name == "trash" && positional.size() == 1) {
        command.path = absolutePath(std::string(positional.front()));
        if (!command.path) return std::nullopt;
        if (command.trashDirectory) {
            const auto trashDirectory = absolutePath(*command.trashDirectory);
            if (!trashDirectory) return std::nullopt;
            command.trashDirectory = trashDirectory;
        }
        return command;
    }
    return std::nullopt;
}

// The user's own Trash for the item. The client runs set-group-ID: folders
// it makes get the user's own group, as the user's own tools would give them.
std::optional<std::string> usersTrashFor(const std::string& path) {
    const gid_t clientGroup = getegid();
    if (setegid(getgid()) != 0) {
        std::perror("brisel-helper-client: setegid");
        return std::nullopt;
    }
    std::string errorText;
    std::string trash = brisel::trash::trashFilesDirectoryForItemOrHome(path, errorText);
    // The helper lets in only the client group.
    if (setegid(clientGroup) != 0) {
        std::perror("brisel-helper-client: setegid");
        return std::nullopt;
    }
    if (trash.empty()) {
        std::fprintf(stderr, "brisel-helper-client: %s\n", errorText.c_str());
        return std::nullopt;
    }
    return trash;
}

int invalid(const brisel::helper::client::HelperClient& client) {
    std::fprintf(stderr, "brisel-helper-client: %s\n", client.invalidationReason().c_str());
    return kConnectionInvalid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("brisel-helper-client %s\n", BRISEL_VERSION);
        return 0;
    }
    const auto command = parse(argc, argv);
    if (!command) {
        std::fprintf(stderr,
                     "usage: brisel-helper-client ping [--socket PATH]\n"
                     "       brisel-helper-client trash PATH [--trash-dir DIR] [--socket PATH] [--no-ask-password]\n"
                     "       brisel-helper-client --version\n");
        return kUsageError;
    }
    brisel::helper::client::HelperClient client(command->socketPath);
    if (command->name == "ping") {
        const auto answer = client.ping();
        if (!answer) return invalid(client);
        std::printf("%s\n", answer->c_str());
        return 0;
    }
    std::optional<std::string> trashDirectory = command->trashDirectory;
    if (!trashDirectory && !(trashDirectory = usersTrashFor(*command->path))) return kHelperFailure;
    // Asks in place only where someone can answer.
    using brisel::helper::platform::AuthenticationAgent;
    std::optional<AuthenticationAgent> agent =
        command->askPassword && isatty(STDIN_FILENO) ? AuthenticationAgent::startForThisProcess() : std::nullopt;
    const auto result = client.trashItem(command->path, trashDirectory, agent.has_value());
    agent.reset();
    if (!result) return invalid(client);
    if (!result->success) {
        std::fprintf(stderr, "%s\n", result->errorText.value_or("the helper reported a failure").c_str());
        return result->notAuthorized ? kNotAuthorized : kHelperFailure;
    }
    std::printf("%s\n", result->newLocation.value_or("").c_str());
    return 0;
}
