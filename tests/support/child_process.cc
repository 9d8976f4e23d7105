/*
 * Runs a function in a forked copy of the test program and carries its text back over one pipe and
 * stderr over another. Order matters in the child: the mount namespace and beforeDrop may need
 * rights that dropToNobody() gives up, so they come before it, and body runs last with what
 * remains.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <system_error>

#include "process_rights.h"

namespace {

std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

void writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

ChildOutcome runInChild(const ChildSetup& setup, const std::function<std::string()>& body) {
    int resultPipe[2];
    int errorPipe[2];
    if (::pipe2(resultPipe, O_CLOEXEC) != 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0) return {};
    // Pending stdio text would be copied into the child and could be written twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(resultPipe[0]);
        ::close(errorPipe[0]);
        ::dup2(errorPipe[1], 2);
        int status = 0;
        // A std::exception becomes status 1 and a line on stderr, so the caller finds ok false and
        // the reason in stderrText.
        try {
            if (setup.privateMounts) enterPrivateMountNamespace();
            if (setup.beforeDrop) setup.beforeDrop();
            if (setup.asNobody) dropToNobody();
            writeAll(resultPipe[1], body());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "child failed: %s\n", error.what());
            status = 1;
        }
        std::fflush(stderr);
        ::_exit(status);
    }
    ::close(resultPipe[1]);
    ::close(errorPipe[1]);
    ChildOutcome outcome;
    // Each read lasts until the child's writing end closes; the parent closed its own above, or
    // the reads would not end.
    outcome.result = readAll(resultPipe[0]);
    outcome.stderrText = readAll(errorPipe[0]);
    ::close(resultPipe[0]);
    ::close(errorPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed fork can leave status 0, which looks like a normal exit, hence pid > 0.
    outcome.ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}

void mountTmpfs(const std::string& target, const std::string& options) {
    if (::mount("brisel-test", target.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "mount tmpfs on " + target);
    }
}

void bindMount(const std::string& source, const std::string& target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "bind " + source);
    }
}
