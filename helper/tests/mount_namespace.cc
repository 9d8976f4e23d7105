#include "mount_namespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brisel::helper::testing {

std::string inPrivateMountNamespace(const std::string& mountPoint, int sizeKiB,
                                    const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(channel[0]);
    std::string failure;
    const std::string options = "size=" + std::to_string(sizeKiB) + "k";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      failure = std::string("can't set up the mount namespace: ") + std::strerror(errno);
    } else {
      failure = body();
    }
    if (!failure.empty()) (void)!write(channel[1], failure.data(), failure.size());
    _exit(0);
  }
  close(channel[1]);
  std::string failure;
  char buffer[512];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, size_t(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failure += " (the child did not end normally)";
  return failure;
}

}  // namespace brisel::helper::testing
