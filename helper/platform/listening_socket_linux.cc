/*
 * Obtains a listening packet socket either by taking over the descriptor the service manager
 * passed or by binding a path, and accepts connections on it. Both ways report failure as an empty
 * result with a text in `error`, and a returned object owns a descriptor that is already
 * listening. Binding keeps a fixed order: clear the path, bind under a tight umask, set owner and
 * mode, then listen.
 */
#include "platform/listening_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace brisel::helper::platform {
namespace {

constexpr int kBacklog = 64;

}  // namespace

std::optional<ListeningSocket> ListeningSocket::fromActivation(std::string& error) {
    error.clear();
    // The argument 1 makes sd_listen_fds remove its environment variables, so a later call or a
    // child process finds nothing to take over.
    const int count = sd_listen_fds(1);
    if (count == 0) return std::nullopt;
    if (count != 1) {
        // A negative count is an errno value with its sign turned.
        error = count < 0 ? "socket activation failed: " + errorText(-count)
                          : "socket activation passed " + std::to_string(count) + " sockets, expected one";
        return std::nullopt;
    }
    const int fd = SD_LISTEN_FDS_START;
    if (sd_is_socket_unix(fd, SOCK_SEQPACKET, 1, nullptr, 0) <= 0) {
        error = "the activated socket is not a listening Unix-domain SOCK_SEQPACKET socket";
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return ListeningSocket(UniqueFd(fd));
}

std::optional<ListeningSocket> ListeningSocket::bindAt(const std::string& path, gid_t group, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "socket path is empty or too long: " + path;
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = "something other than a socket is in the way: " + path;
            return std::nullopt;
        }
        // A socket file outlives the process that bound it, so a connection attempt tells a live
        // listener from a leftover.
        if (PacketSocket::connectTo(path).valid()) {
            error = "another helper is already listening at " + path;
            return std::nullopt;
        }
        ::unlink(path.c_str());
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        error = "socket: " + errorText(errno);
        return std::nullopt;
    }
    // Bind with no access for anyone but root, then open it to the group, so
    // there is no moment at which others could connect.
    const mode_t oldMask = ::umask(0177);
    // Mode 0777 under umask 0177 comes out as 0600.
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(oldMask);
    if (bound != 0) {
        error = "bind " + path + ": " + errorText(bindError);
        return std::nullopt;
    }
    if (::chown(path.c_str(), 0, group) != 0 || ::chmod(path.c_str(), 0660) != 0) {
        error = "can't give " + path + " to the client group: " + errorText(errno);
        ::unlink(path.c_str());
        return std::nullopt;
    }
    // Connections are refused until this call, so owner and mode are settled before the first
    // client gets in.
    if (::listen(fd.get(), kBacklog) != 0) {
        error = "listen " + path + ": " + errorText(errno);
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return ListeningSocket(std::move(fd));
}

PacketSocket ListeningSocket::accept() const {
    return PacketSocket(UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)));
}

}  // namespace brisel::helper::platform
