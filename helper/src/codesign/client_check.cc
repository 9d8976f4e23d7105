/*
 * Decides from a peer's credentials and the signature embedded in its executable whether it is the
 * expected client. The requirement is parsed once, in the constructor; isSatisfiedBy then runs the
 * checks that need no file before it opens and reads the executable. A step that yields nothing
 * refuses the peer.
 */
#include "codesign/client_check.h"

#include "platform/anchor.h"
#include "platform/elf_section.h"

namespace brisel::helper {
namespace {

constexpr const char* kSignatureSection = "__codesign";
constexpr std::size_t kMaximumSignatureSize = 64 * 1024;

}  // namespace

ClientCheck::ClientCheck(const std::string& requirementText, gid_t clientGroup)
    : requirement_(CodeRequirement::parse(requirementText)), clientGroup_(clientGroup) {}

std::optional<CodeSignature> ClientCheck::signatureOfExecutable(int file, const std::string& path) {
    const auto section = platform::readElfSection(file, kSignatureSection, kMaximumSignatureSize);
    if (!section) return std::nullopt;
    auto signature = CodeSignature::fromPropertyList(*section);
    // The anchor comes from the file and its path, and replaces whatever the property list led to.
    if (signature) signature->anchored = platform::isRootAnchored(file, path);
    return signature;
}

bool ClientCheck::isSatisfiedBy(const platform::PeerProcess& process) const {
    // requirement_ is tested first because it is empty when its text did not parse, and it is
    // dereferenced below.
    if (!requirement_ || process.credentials().gid != clientGroup_ || !process.runsInSecureExecutionMode()) {
        return false;
    }
    const auto executable = process.openExecutable();
    if (!executable.file.valid()) return false;
    // Unsigned code satisfies no requirement, not even a negated one.
    const auto signature = signatureOfExecutable(executable.file.get(), executable.path);
    if (!signature || !requirement_->isSatisfiedBy(*signature)) return false;
    // Had the process ended meanwhile, its pid could have named another by now.
    return process.isStillRunning();
}

}  // namespace brisel::helper
