#include "platform/peer_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>

namespace brisel::helper::platform {

std::optional<PeerProcess> PeerProcess::ofSocket(const PacketSocket& socket) {
  const auto credentials = socket.peerCredentials();
  if (!credentials) return std::nullopt;
  return PeerProcess(*credentials);
}

PeerProcess::Executable PeerProcess::openExecutable() const {
  const std::string link = "/proc/" + std::to_string(credentials_.pid) + "/exe";
  Executable executable;
  executable.file.reset(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
  char path[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
  if (!executable.file.valid() || length <= 0 || static_cast<size_t>(length) >= sizeof path) return {};
  executable.path.assign(path, static_cast<size_t>(length));
  return executable;
}

}  // namespace brisel::helper::platform
