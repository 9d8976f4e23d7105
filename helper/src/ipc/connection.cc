#include "ipc/connection.h"

#include "ipc/message_codec.h"

namespace brisel::helper::ipc {
namespace {

bool repliesFit(const std::vector<Value>& values, const std::vector<ValueType>& types) {
  if (values.size() != types.size()) return false;
  for (size_t i = 0; i < types.size(); ++i) {
    if (!valueHasType(values[i], types[i])) return false;
  }
  return true;
}

}  // namespace

Connection::Connection(platform::PacketSocket socket, platform::PeerProcess peer)
    : socket_(std::move(socket)), peer_(std::move(peer)) {}

void Connection::serve() {
  if (!resumed_ || !exportedInterface_ || !exportedObject_) return;
  while (const auto packet = socket_.receive(kMaximumMessageSize)) {
    if (!handle(*packet)) break;
  }
  socket_.shutdown();
}

bool Connection::handle(const platform::PacketSocket::Packet& packet) {
  const auto invocation = decodeInvocation(packet.bytes);
  if (!invocation) return false;
  const MethodDescription* method = exportedInterface_->methodFor(*invocation);
  if (method == nullptr) return false;

  bool sent = false;
  const ReplyBlock reply([&](const std::vector<Value>& values) {
    sent = repliesFit(values, method->replyTypes) && socket_.send(encodeReply(values));
  });
  if (!method->deliver(*exportedObject_, invocation->arguments, reply)) return false;
  // A handler that did not answer, or answered with the wrong types, has
  // broken the protocol; the client must not wait for a reply that won't come.
  return reply.wasCalled() && sent;
}

}  // namespace brisel::helper::ipc
