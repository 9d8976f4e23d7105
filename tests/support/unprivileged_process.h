#pragma once

#include <sys/types.h>

#include <functional>

// A forked process of uid and gid 65534 (no other groups) that runs `body`,
// typically an attacker's endless loop, until the object goes: it is killed
// then, or with the test. Fork only while the test runs a single thread.
class UnprivilegedProcess {
public:
    explicit UnprivilegedProcess(const std::function<void()>& body);
    ~UnprivilegedProcess();
    UnprivilegedProcess(const UnprivilegedProcess&) = delete;
    UnprivilegedProcess& operator=(const UnprivilegedProcess&) = delete;

    // Whether it is still running: a body that ended early did not attack.
    bool isRunning();

private:
    pid_t pid_ = -1;
};
