#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "codesign/code_requirement.h"
#include "codesign/code_signature.h"
#include "platform/peer_process.h"

namespace brisel::helper {

// Decides whether a connecting process is the authorized client. It must
//   - have connected with the client group as its effective group (the socket
//     admits nobody else, and the group comes from the set-group-ID client),
//   - run in secure-execution mode (nothing was preloaded into it),
//   - run an executable whose signature satisfies the code requirement, and
//   - still be the same process once all of that was read.
// Stands in for the platform's code-signing services. Holds no mutable state;
// one instance serves every thread.
class ClientCheck {
public:
    // A requirement text that does not parse makes a check that refuses everyone.
    ClientCheck(const std::string& requirementText, gid_t clientGroup);

    bool isSatisfiedBy(const platform::PeerProcess& process) const;

    // The signature of the open executable `file` linked at `path`, with its
    // anchor decided; none when the file carries no readable signature.
    static std::optional<CodeSignature> signatureOfExecutable(int file, const std::string& path);

private:
    std::optional<CodeRequirement> requirement_;
    gid_t clientGroup_;
};

}  // namespace brisel::helper
