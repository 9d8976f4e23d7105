#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// A tmpfs to mount, with mount options such as "size=8m,uid=65534,mode=0755".
struct TmpfsMount {
    std::string mountPoint;
    std::string options;
};

// Runs `body` in a child process with a private mount namespace in which a
// tmpfs of `sizeKiB` KiB is mounted at `mountPoint` (which must exist), so the
// machine's own mounts are never touched. `body` returns a description of what
// went wrong, empty when all is well; that text (or how the child ended) is
// returned to the caller.
std::string inPrivateMountNamespace(const std::string& mountPoint, int sizeKiB,
                                    const std::function<std::string()>& body);
// The same with any number of tmpfs mounts, made in order.
std::string inPrivateMountNamespace(const std::vector<TmpfsMount>& mounts, const std::function<std::string()>& body);

// A process parked in a private mount namespace of its own, so that a test
// can show another process a view of the files that differs from its own.
// `setUp` runs inside it (mounts, its working directory) and returns what
// went wrong, empty when all is well; the constructor throws on a failure.
// The process is killed when the object goes, or with the test.
class ParkedMountNamespace {
public:
    explicit ParkedMountNamespace(const std::function<std::string()>& setUp);
    ~ParkedMountNamespace();
    ParkedMountNamespace(const ParkedMountNamespace&) = delete;
    ParkedMountNamespace& operator=(const ParkedMountNamespace&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};
