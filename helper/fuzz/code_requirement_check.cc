/*
 * Parses the text as a code requirement and evaluates it against an empty signature and a filled,
 * anchored one with three certificates. The verdicts are dropped, because running the evaluation
 * is the point; the result tells only whether the text parsed.
 */
#include "codesign/code_requirement.h"
#include "decoder_checks.h"

namespace brisel::helper::fuzz {
namespace {

CodeSignature developerID() {
    CodeSignature signature;
    signature.identifier = "omvara.Brisel";
    signature.teamIdentifier = "R7QW3NB9XK";
    signature.certificates = {{{"1.2.840.113635.100.6.1.13"}, {{"OU", "R7QW3NB9XK"}, {"CN", "x"}}},
                              {{"1.2.840.113635.100.6.2.6"}, {}},
                              {{}, {}}};
    signature.anchored = true;
    return signature;
}

}  // namespace

bool parseAndEvaluateRequirement(std::string_view text) {
    // Built on the first call and reused unchanged.
    static const CodeSignature signatures[] = {CodeSignature{}, developerID()};
    const auto requirement = CodeRequirement::parse(text);
    if (!requirement) return false;
    for (const CodeSignature& signature : signatures) (void)requirement->isSatisfiedBy(signature);
    return true;
}

}  // namespace brisel::helper::fuzz
