/*
 * Forks the test program, gives up root in the child and runs the given function there without an
 * exec. The child always leaves through _exit, with 0 after a completed body and a code from 125
 * to 127 when a step failed, while the parent keeps only its id to poll and kill it.
 */
#include "unprivileged_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>

#include "process_rights.h"

UnprivilegedProcess::UnprivilegedProcess(const std::function<void()>& body) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Covers a parent that died before the death signal was set up.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        try {
            dropToNobody();
        } catch (const std::exception&) {
            _exit(126);
        }
        // An exception must not leave the forked child, which would then go on
        // running the test program's other tests.
        try {
            body();
        } catch (const std::exception&) {
            _exit(125);
        }
        // _exit skips the exit handlers and stdio buffers inherited from the test program.
        _exit(0);
    }
}

UnprivilegedProcess::~UnprivilegedProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool UnprivilegedProcess::isRunning() {
    if (pid_ <= 0) return false;
    // A finished child is reaped here, so its id is dropped and the destructor won't signal it.
    if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}
