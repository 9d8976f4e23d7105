#pragma once

#include <optional>
#include <string>

#include "platform/packet_socket.h"
#include "platform/unique_fd.h"

namespace brisel::helper::platform {

// The process at the other end of an accepted connection, as the kernel
// recorded it when the process connected.
class PeerProcess {
 public:
  static std::optional<PeerProcess> ofSocket(const PacketSocket& socket);

  const Credentials& credentials() const { return credentials_; }

  // The executable file that the process runs, opened through its /proc entry
  // (not looked up again by path), and the path the kernel gives for it.
  // Invalid when the process is gone or the file can't be opened.
  struct Executable {
    UniqueFd file;
    std::string path;
  };
  Executable openExecutable() const;

 private:
  explicit PeerProcess(Credentials credentials) : credentials_(credentials) {}
  Credentials credentials_;
};

}  // namespace brisel::helper::platform
