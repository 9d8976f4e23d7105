/*
 * Ties a connected peer to a pidfd and reads facts about it from /proc under its pid. The pid and
 * the pidfd are matched once, when the object is made. Later the process may end and its pid pass
 * to another, and the methods that read /proc do not check this themselves. Callers therefore read
 * first, then call isStillRunning(), and use what they read only if it returns true.
 */
#include "platform/peer_process.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/mount_identity.h"

namespace brisel::helper::platform {
namespace {

// SO_PEERPIDFD: the kernel has it from Linux 6.5; glibc 2.36 lacks the name.
constexpr int kPeerPidfdOption = 77;

// The kernel shows a pidfd's process in a "Pid:" line of its fdinfo. Once that process has ended
// and been reaped the value is -1, which can't match the positive pid that peerCredentials()
// gives.
std::optional<int> pidOfPidfd(int pidfd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
    std::string line;
    while (std::getline(info, line)) {
        if (!line.starts_with("Pid:")) continue;
        const std::string_view digits = std::string_view(line).substr(line.find_first_not_of(" \t", 4));
        int pid = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (error != std::errc()) return std::nullopt;
        return pid;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PeerProcess> PeerProcess::ofSocket(const PacketSocket& socket) {
    const auto credentials = socket.peerCredentials();
    if (!credentials) return std::nullopt;
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    if (::getsockopt(socket.fd(), SOL_SOCKET, kPeerPidfdOption, &pidfd, &length) != 0 || length != sizeof pidfd) {
        return std::nullopt;
    }
    // Takes ownership at once, so the early return below closes the descriptor.
    UniqueFd owned(pidfd);
    // The pidfd and the credentials must name the same process.
    if (pidOfPidfd(owned.get()) != credentials->pid) return std::nullopt;
    return PeerProcess(*credentials, std::move(owned));
}

std::string PeerProcess::procEntry(const char* name) const {
    return "/proc/" + std::to_string(credentials_.pid) + "/" + name;
}

PeerProcess::Executable PeerProcess::openExecutable() const {
    const std::string link = procEntry("exe");
    Executable executable;
    executable.file.reset(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
    char path[PATH_MAX];
    // This is only text beside the opened file: for an executable deleted meanwhile the kernel
    // appends " (deleted)".
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (!executable.file.valid() || length <= 0 || static_cast<size_t>(length) >= sizeof path) return {};
    executable.path.assign(path, static_cast<size_t>(length));
    return executable;
}

bool PeerProcess::runsInSecureExecutionMode() const {
    std::ifstream auxv(procEntry("auxv"), std::ios::binary);
    Elf64_auxv_t entry{};
    // The data is a row of type and value pairs ended by AT_NULL. If it can't be opened, or ends
    // early, the loop stops and the answer is false.
    while (auxv.read(reinterpret_cast<char*>(&entry), sizeof entry)) {
        if (entry.a_type == AT_NULL) break;
        if (entry.a_type == AT_SECURE) return entry.a_un.a_val != 0;
    }
    return false;
}

std::optional<std::uint64_t> PeerProcess::startTime() const {
    std::ifstream stat(procEntry("stat"));
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // The name in parentheses may hold spaces and parentheses of its own; the
    // fields after the last ")" start with field 3.
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    // Counting from 3 to 22 extracts 20 fields, which leaves field 22 in `field`.
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field)) return std::nullopt;
    }
    std::uint64_t ticks = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return ticks;
}

bool PeerProcess::sharesMountNamespaceAndRoot() const {
    // Both links are followed: they name the namespace and the root directory
    // themselves, and the pid is checked against the pidfd afterwards.
    const auto identityOf = [](const std::string& link) { return mountIdentityOf(AT_FDCWD, link.c_str(), 0); };
    const auto peerNamespace = identityOf(procEntry("ns/mnt"));
    const auto peerRoot = identityOf(procEntry("root"));
    // Both peer values must be present before comparing, so an entry that can't be read never
    // counts as a match. For a namespace link, equal device and inode mean the same namespace.
    return peerNamespace && peerRoot && peerNamespace == identityOf("/proc/self/ns/mnt") &&
           peerRoot == identityOf("/proc/self/root");
}

bool PeerProcess::isStillRunning() const {
    // A pidfd becomes readable when its process ends.
    pollfd ended{pidfd_.get(), POLLIN, 0};
    // With timeout 0 poll returns at once: 0 while the process runs, 1 after its end. An error
    // gives -1 and so counts as ended.
    return ::poll(&ended, 1, 0) == 0;
}

}  // namespace brisel::helper::platform
