/*
 * Starts the helper as a child process of a test on a listening Unix socket, and installs client
 * programs with the owner and mode a test needs. The constructor binds the socket first, then
 * spawns a shell that sets the LISTEN variables and turns into the helper by exec. From then on
 * the stored pid ties the rest together: isRunning polls it, and the destructor signals it and
 * waits for its end.
 */
#include "helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace brisel::helper::testing {
namespace {

// The pointers borrow the strings' own buffers, so the vector must outlive the result and stay
// unchanged. The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

pid_t spawn(std::vector<std::string> arguments, posix_spawn_file_actions_t* actions,
            std::vector<std::string> environment) {
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    pid_t pid = -1;
    // posix_spawn doesn't search PATH, so the first argument must be a path. It returns the error
    // number, which is why errno isn't read here.
    const int error = posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data());
    if (error != 0) throw std::runtime_error("can't start " + arguments[0] + ": " + std::strerror(error));
    return pid;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    return environment;
}

int waitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with status 3 gives 3; an end by a signal, such as SIGTERM, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void installClient(const std::string& source, const std::string& destination, gid_t clientGroup, bool setGroupID) {
    std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing);
    // The group first: a change of group clears the set-group-ID bit.
    if (chown(destination.c_str(), 0, setGroupID ? clientGroup : 0) != 0 ||
        chmod(destination.c_str(), setGroupID ? 02755 : 0755) != 0) {
        throw std::runtime_error("can't install " + destination + ": " + std::strerror(errno));
    }
}

HelperProcess::HelperProcess(const std::string& folder, gid_t clientGroup,
                             const std::map<std::string, std::string>& environment,
                             const std::vector<std::string>& arguments)
    : socketPath_(folder + "/helper.sock") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
    const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // Connections are refused until listen, so no client gets in before the owner and mode are
    // set. Once it listens, clients can queue even before the helper accepts.
    if (socket < 0 || bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chown(socketPath_.c_str(), 0, clientGroup) != 0 || chmod(socketPath_.c_str(), 0660) != 0 ||
        listen(socket, 16) != 0) {
        throw std::runtime_error("can't make the helper's socket: " + std::string(std::strerror(errno)));
    }
    // Moved well clear of 3, so that the dup2 below always clears close-on-exec.
    const int handedOver = fcntl(socket, F_DUPFD_CLOEXEC, 100);
    close(socket);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, handedOver, 3);
    std::vector<std::string> variables = currentEnvironment();
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    // The shell's own pid is the helper's after exec, as LISTEN_PID must be.
    // setpriv has it killed should the test process die before it stops it.
    std::vector<std::string> command = arguments;
    // The word after the script becomes $0, here the helper's path, and the rest become "$@", so
    // arguments with spaces stay whole.
    command.insert(
        command.begin(),
        {"/bin/sh", "-c", "export LISTEN_PID=$$ LISTEN_FDS=1; exec /usr/bin/setpriv --pdeathsig KILL \"$0\" \"$@\"",
         BRISEL_HELPER_EXECUTABLE, "--client-group", std::to_string(clientGroup)});
    pid_ = spawn(std::move(command), &actions, variables);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, the test process no longer keeps the socket open once the helper has
    // ended.
    close(handedOver);
}

HelperProcess::~HelperProcess() {
    // A kill with pid -1 would signal every process the test may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitForExit(pid_);
}

bool HelperProcess::isRunning() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    // The waitpid above has reaped the child, so its pid may be reused and must not be signalled
    // later.
    pid_ = -1;
    return false;
}

}  // namespace brisel::helper::testing
