// brisel-helper-attacker: an unsigned program that tries to have the helper
// serve a request it wrote itself, then turns into the signed client.
//
//   brisel-helper-attacker SOCKET PATH CLIENT
//
// Connects, sends a request to trash PATH without waiting for anything, then
// replaces itself (same pid, connection still open) with CLIENT running
// "ping --socket SOCKET".

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "ipc/message_codec.h"
#include "platform/packet_socket.h"
#include "privileged_helper_messages.h"

int main(int argc, char** argv) {
    using namespace brisel::helper;
    if (argc != 4) {
        std::fprintf(stderr, "usage: brisel-helper-attacker SOCKET PATH CLIENT\n");
        return 64;
    }
    auto socket = platform::PacketSocket::connectTo(argv[1]);
    const std::string request = ipc::encodeInvocation({std::string(messages::kTrashSelector),
                                                       std::string(messages::kTrashTypeEncoding),
                                                       {ipc::Value(std::string(argv[2])), ipc::Value()}})
                                    .value();
    // Whether or not this gets through, the exec follows: the request must not be served.
    (void)socket.send(request);
    // The socket stays open across exec, so the connection's process now runs the client.
    fcntl(socket.fd(), F_SETFD, 0);
    execl(argv[3], argv[3], "ping", "--socket", argv[1], static_cast<char*>(nullptr));
    return 127;
}
