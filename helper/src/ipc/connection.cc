#include "ipc/connection.h"

#include "ipc/message_codec.h"
#include "platform/random_bytes.h"

namespace brisel::helper::ipc {
namespace {

constexpr std::size_t kNonceSize = 32;
// How long a checked client may take to echo the nonce; a silent one must not
// hold a connection slot for ever.
constexpr int kHandshakeSeconds = 10;
// How long a connection may stay silent between requests: an idle client must
// not hold a slot of its user's share for ever.
constexpr int kIdleSeconds = 60;

thread_local const Connection* currentConnection = nullptr;

// Makes a connection the current one while one message is handled.
class CurrentConnectionScope {
public:
    explicit CurrentConnectionScope(const Connection* connection) { currentConnection = connection; }
    ~CurrentConnectionScope() { currentConnection = nullptr; }
    CurrentConnectionScope(const CurrentConnectionScope&) = delete;
    CurrentConnectionScope& operator=(const CurrentConnectionScope&) = delete;
};

bool repliesFit(const std::vector<Value>& values, const std::vector<ValueType>& types) {
    if (values.size() != types.size()) return false;
    for (size_t i = 0; i < types.size(); ++i) {
        if (!valueHasType(values[i], types[i])) return false;
    }
    return true;
}

}  // namespace

const Connection* Connection::current() { return currentConnection; }

Connection::Connection(platform::PacketSocket socket, platform::PeerProcess peer)
    : socket_(std::move(socket)), peer_(std::move(peer)) {}

void Connection::serve() {
    if (!resumed_ || !exportedInterface_ || !exportedObject_) return;
    if (handshake()) {
        while (const auto packet = receiveFromPeer()) {
            if (!handle(*packet)) break;
        }
    }
    socket_.shutdown();
}

std::optional<platform::PacketSocket::Packet> Connection::receiveFromPeer() const {
    auto packet = socket_.receive(kMaximumMessageSize);
    if (!packet || !packet->sender || packet->sender->pid != peer_.credentials().pid) return std::nullopt;
    return packet;
}

bool Connection::handshake() {
    const auto nonce = platform::randomBytes(kNonceSize);
    if (!nonce || !socket_.passCredentials() || !socket_.setReceiveTimeout(kHandshakeSeconds) ||
        !socket_.send(encodeNonce(*nonce))) {
        return false;
    }
    const auto echo = receiveFromPeer();
    return echo && decodeNonce(echo->bytes) == nonce && socket_.setReceiveTimeout(kIdleSeconds);
}

bool Connection::handle(const platform::PacketSocket::Packet& packet) {
    const auto invocation = decodeInvocation(packet.bytes);
    if (!invocation) return false;
    const MethodDescription* method = exportedInterface_->methodFor(*invocation);
    if (method == nullptr) return false;

    bool sent = false;
    const ReplyBlock reply([&](const std::vector<Value>& values) {
        const auto bytes = repliesFit(values, method->replyTypes) ? encodeReply(values) : std::nullopt;
        sent = bytes && socket_.send(*bytes);
    });
    const CurrentConnectionScope scope(this);
    if (!method->deliver(*exportedObject_, invocation->arguments, reply)) return false;
    // A handler that did not answer, or answered with the wrong types, has
    // broken the protocol; the client must not wait for a reply that won't come.
    return reply.wasCalled() && sent;
}

}  // namespace brisel::helper::ipc
