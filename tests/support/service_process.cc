/*
 * Starts a program with a merged environment and its output in a log, and later kills and reaps
 * it. pid_ holds the whole state: positive while a child is still to be reaped, -1 afterwards,
 * which lets stop() and isRunning() be called repeatedly and in either order.
 */
#include "service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

ServiceProcess::ServiceProcess(const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment, const std::string& logPath) {
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> variables;
    // An inherited variable is kept unless the caller sets the same name: "PATH=/bin" is compared
    // as "PATH".
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (!environment.contains(variable.substr(0, variable.find('=')))) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    // These pointers refer to the strings in `arguments` and `variables`, so neither may change
    // before exec. execve doesn't search PATH, so the first argument must be a path.
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) throw std::runtime_error("can't open " + logPath + ": " + std::strerror(errno));
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid_ == 0) {
        // The kernel sends the death signal only for a parent that dies after this call. One that
        // died earlier shows as a different parent id, and the child leaves by itself.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(log);
}

ServiceProcess::~ServiceProcess() { stop(); }

void ServiceProcess::stop() {
    if (pid_ <= 0) return;
    // SIGKILL: unshare --fork blocks SIGTERM while it waits for its child, and
    // nothing a test starts needs to shut down gracefully.
    ::kill(pid_, SIGKILL);
    // A signal can interrupt the wait; without the retry the killed child would stay a zombie.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

bool ServiceProcess::isRunning() {
    if (pid_ <= 0) return false;
    // Zero means still running. Otherwise the child has been reaped here, and its id is forgotten
    // because the system may give it to another process.
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}
