#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::helper {

// The fields of a program's signature that a code requirement can test. The
// signature is a property list in the program's "__codesign" section:
//
//   { "Identifier": string, "TeamIdentifier": string,
//     "Certificates": [ { "Extensions": [OID string...],
//                         "Subject": { "OU": string, ... } }, ... ] }
//
// Certificates run from the leaf (index 0) to the root (the last).
struct CertificateFields {
    std::vector<std::string> extensions;
    std::vector<std::pair<std::string, std::string>> subject;  // attribute, value
};

struct CodeSignature {
    std::string identifier;
    std::string teamIdentifier;
    std::vector<CertificateFields> certificates;
    // Whether the signed file is anchored (see platform/anchor.h); only then
    // does it satisfy "anchor apple generic".
    bool anchored = false;

    // The signature in a section's bytes (XML or binary property list), or none
    // when they are not one.
    static std::optional<CodeSignature> fromPropertyList(std::string_view bytes);
};

}  // namespace brisel::helper
