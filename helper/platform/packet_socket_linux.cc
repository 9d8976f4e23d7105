/*
 * Wraps one connected packet socket, whose descriptor is the only state; nothing is buffered
 * between calls. Connecting, sending and receiving repeat a call that a signal interrupted, and
 * report other failures as an invalid socket, false or none. A received packet carries its sender
 * only if the kernel attached credentials, which has to be requested on the receiving socket
 * beforehand.
 */
#include "platform/packet_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace brisel::helper::platform {

PacketSocket PacketSocket::connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte must stay free for the terminator that memcpy copies along.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return {};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    int result = 0;
    do {
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return {};
    return PacketSocket(std::move(fd));
}

bool PacketSocket::send(std::string_view packet) const {
    ssize_t sent = 0;
    do {
        // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE, which by default
        // ends the process; now it fails with EPIPE.
        sent = ::send(fd_.get(), packet.data(), packet.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(packet.size());
}

std::optional<PacketSocket::Packet> PacketSocket::receive(std::size_t maximumSize) const {
    Packet packet;
    // recvmsg writes straight into the string, so it gets its full size first and is cut to the
    // received length afterwards.
    packet.bytes.resize(maximumSize);
    iovec vector{packet.bytes.data(), packet.bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = 0;
    do {
        received = ::recvmsg(fd_.get(), &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    // A result of 0 marks the end of the connection, and an empty packet looks the same. MSG_TRUNC
    // means the packet exceeded `maximumSize`, MSG_CTRUNC that ancillary data did not fit in
    // `control`.
    if (received <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return std::nullopt;
    packet.bytes.resize(static_cast<std::size_t>(received));
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        // The length check makes sure that a whole ucred is there to copy.
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
            header->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            packet.sender = Credentials{credentials.pid, credentials.uid, credentials.gid};
        }
    }
    return packet;
}

bool PacketSocket::passCredentials() const {
    const int on = 1;
    return ::setsockopt(fd_.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

std::optional<Credentials> PacketSocket::peerCredentials() const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials ||
        credentials.pid <= 0) {
        return std::nullopt;
    }
    return Credentials{credentials.pid, credentials.uid, credentials.gid};
}

bool PacketSocket::setReceiveTimeout(int seconds) const {
    // After the timeout recvmsg fails with EAGAIN, so receive() returns none, just as at the end
    // of the connection.
    const timeval timeout{seconds, 0};
    return ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

void PacketSocket::shutdown() const { ::shutdown(fd_.get(), SHUT_RDWR); }

}  // namespace brisel::helper::platform
