#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "codesign/code_signature.h"

namespace brisel::helper {

// A code requirement in the requirement language, parsed once and then tested
// against signatures. The language understood:
//
//   requirement := or-expression
//   or          := and ("or" and)*          "and" binds tighter than "or"
//   and         := unary ("and" unary)*
//   unary       := "!" unary | "(" requirement ")" | clause
//   clause      := "anchor" "apple" "generic"
//                | "identifier" ["="] string
//                | "certificate" slot "[" key "]" ["exists" | "=" string]
//   slot        := "leaf" | "root" | "anchor" | a number (0 is the leaf)
//   key         := "field." OID | "subject." attribute
//   string      := a double-quoted text (\" and \\ escape) or a bare word
//
// Comments /* ... */ count as space; a certificate field without "exists"
// or "=" tests that the field exists. Anything else does not parse.
class CodeRequirement {
public:
    struct Node;

    // The parsed requirement, or none when `text` does not parse.
    static std::optional<CodeRequirement> parse(std::string_view text);

    bool isSatisfiedBy(const CodeSignature& signature) const;

    CodeRequirement(CodeRequirement&&) noexcept;
    CodeRequirement& operator=(CodeRequirement&&) noexcept;
    ~CodeRequirement();

private:
    explicit CodeRequirement(std::unique_ptr<Node> root);
    std::unique_ptr<Node> root_;
};

}  // namespace brisel::helper
