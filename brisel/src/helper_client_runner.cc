/*
 * Finds the helper client and runs it to move one item to a Trash folder, blocking until it ends.
 * findProgram() gives a path that runHelperClient() can start, since posix_spawn does not search
 * PATH. The client writes into two pipes, which are read to their end before its exit status is
 * collected. Status 0 makes the last line of its output the new location; otherwise the last line
 * of its error output becomes the error text.
 */
#include "helper_client_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "terminal_signals_lent.h"

extern char** environ;

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    // access() alone would also pass a folder that may be entered, hence the test for a regular
    // file. stat() follows symbolic links, so a link to a program counts.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The last line that is not empty.
std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

}  // namespace

std::optional<std::string> findProgram(const std::string& program) {
    // A name with a slash is taken as a path and not looked up in PATH.
    if (program.find('/') != std::string::npos) {
        if (isExecutableFile(program)) return program;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (folder.empty()) continue;  // the current folder is never searched
        const std::string candidate = folder + "/" + program;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

HelperClientRun runHelperClient(const std::string& client, const std::string& path, const std::string& trashDirectory) {
    HelperClientRun run;
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.errorText = std::string("cannot start ") + client + ": " + std::strerror(errno);
        return run;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        // The message is built before the pipe is closed, because close() may change errno.
        run.errorText = std::string("cannot start ") + client + ": " + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    // Its answers come back to us; the terminal stays its input, for an agent that asks.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies on the standard descriptors lose the close-on-exec flag, while the pipe's own
    // ends keep it and vanish in the client.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> arguments{client, "trash", path, "--trash-dir", trashDirectory};
    std::vector<char*> argv;
    // argv points into the strings of arguments, which must stay unchanged until the spawn. No
    // shell is involved, so spaces and quotes in a path arrive as they are.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // While the client has the terminal, Ctrl-C is for it (and the agent asking for a
    // password), not for us; it gets the default handling back.
    std::optional<TerminalSignalsLent> lent(std::in_place);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    // Ignored signals stay ignored across exec, as blocked ones stay blocked; without the default
    // set and the empty mask the client could be deaf to Ctrl-C.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, client.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    std::string outText;
    std::string errText;
    if (spawned == 0) {
        // Both pipes are watched together: if one were read to its end first, a client filling the
        // other would block and neither side would go on. The end comes when the last write end
        // closes, which is why ours were closed above.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* texts[2] = {&outText, &errText};
        int open = 2;
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                // Any event leads to a read, since a closed pipe may report POLLHUP without
                // POLLIN; the read then answers 0.
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // poll() skips negative descriptors, so the other pipe can still be waited
                    // for.
                    fds[i].fd = -1;
                    --open;
                } else {
                    texts[i]->append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    if (spawned == 0) {
        // Waiting comes after the reading, as a client stuck on a full pipe would never exit. A
        // signal merely restarts the wait.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The signals are taken back once the client is gone, and also when it never started.
    lent.reset();
    if (spawned != 0) {
        // posix_spawn returns its error number instead of setting errno.
        run.errorText = "cannot start " + client + ": " + std::strerror(spawned);
        return run;
    }
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.moved = true;
        run.newLocation = lastLine(outText);
        return run;
    }
    run.errorText = lastLine(errText);
    // A silent client still gets a reason, such as "failed with exit status 3" after its name.
    if (run.errorText.empty()) {
        run.errorText = WIFEXITED(status) ? client + " failed with exit status " + std::to_string(WEXITSTATUS(status))
                                          : client + " ended by signal " + std::to_string(WTERMSIG(status));
    }
    return run;
}
