#pragma once

#include <optional>
#include <string>

#include "codesign/code_requirement.h"
#include "codesign/code_signature.h"
#include "platform/peer_process.h"

namespace brisel::helper {

// Checks a connecting process against a code requirement: reads the signature
// of the executable the process runs, decides whether that file is anchored,
// and tests the requirement. Stands in for the platform's code-signing
// services. Holds no mutable state; one instance serves every thread.
class ClientCheck {
 public:
  // A requirement text that does not parse makes a check that refuses everyone.
  explicit ClientCheck(const std::string& requirementText);

  bool isSatisfiedBy(const platform::PeerProcess& process) const;

  // The signature of the open executable `file` linked at `path`, with its
  // anchor decided; none when the file carries no readable signature.
  static std::optional<CodeSignature> signatureOfExecutable(int file, const std::string& path);

 private:
  std::optional<CodeRequirement> requirement_;
};

}  // namespace brisel::helper
