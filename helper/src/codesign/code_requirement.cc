/*
 * Turns the text of a code requirement into a tree of conditions and tests signatures against that
 * tree. parse() runs tokenize and then Parser, a recursive descent over the tokens that builds
 * Nodes; an error in either gives no requirement at all instead of a partial one. isSatisfiedBy
 * walks the finished tree with evaluate, which changes nothing in the tree or the signature.
 */
#include "codesign/code_requirement.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace brisel::helper {

// One condition or operator of the tree. `kind` decides which of the other fields count, and a
// node owns its operands, so freeing the root frees the whole tree.
struct CodeRequirement::Node {
    enum class Kind { anyOf, allOf, negation, anchorAppleGeneric, identifier, certificateField, certificateSubject };
    Kind kind;
    std::vector<std::unique_ptr<Node>> operands;  // anyOf, allOf, negation
    // identifier: the identifier; field: the OID; subject: the attribute.
    std::string name;
    // subject: the value compared against; none tests that it exists.
    std::optional<std::string> value;
    // certificate slot: 0 is the leaf, counted towards the root; -1 is the root.
    long slot = 0;
};

namespace {

using Node = CodeRequirement::Node;

struct Token {
    enum class Kind { word, string, symbol, end } kind;
    std::string text;
};

// Splits the text into words, quoted strings and the symbols ( ) [ ] ! =.
// Fails on an unterminated comment or string and on any other character.
std::optional<std::vector<Token>> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    size_t i = 0;
    const auto isWordCharacter = [](char c) {
        // Dots and hyphens belong to words, so `subject.CN` or `field.1.2.840` arrives as one
        // token. The cast is needed because isalnum is undefined for negative char values.
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
    };
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
        } else if (text.substr(i, 2) == "/*") {
            const size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 2;
        } else if (c == '"') {
            std::string value;
            for (++i;; ++i) {
                if (i >= text.size()) return std::nullopt;
                if (text[i] == '"') break;
                // A backslash takes the next character as it stands: `\"` gives a quote and `\n`
                // the letter n, not a line break.
                if (text[i] == '\\') {
                    if (++i >= text.size()) return std::nullopt;
                }
                value += text[i];
            }
            ++i;
            tokens.push_back({Token::Kind::string, std::move(value)});
        } else if (std::string_view("()[]!=").find(c) != std::string_view::npos) {
            tokens.push_back({Token::Kind::symbol, std::string(1, c)});
            ++i;
        } else if (isWordCharacter(c)) {
            const size_t start = i;
            while (i < text.size() && isWordCharacter(text[i])) ++i;
            tokens.push_back({Token::Kind::word, std::string(text.substr(start, i - start))});
        } else {
            return std::nullopt;
        }
    }
    // The parser relies on this last token: it matches no word, string or symbol, so position_
    // stops on it and peek() stays in range.
    tokens.push_back({Token::Kind::end, {}});
    return tokens;
}

// Checks the form only: `1.2.840` passes, while `1`, `.1.2` and `1..2` don't.
bool isObjectIdentifier(std::string_view text) {
    // Two or more dot-separated decimal arcs.
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos ||
        text.find('.') == std::string_view::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Each parse method consumes the tokens of its own rule and returns null on an error, which its
// callers pass up. `or` binds loosest, then `and`, then `!`: `a or b and c` becomes anyOf(a,
// allOf(b, c)). Nothing is rewound, so one Parser serves one text.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::unique_ptr<Node> parseWhole() {
        auto root = parseOr();
        // Tokens left over, such as a stray `)`, make the whole text invalid.
        if (!root || peek().kind != Token::Kind::end) return nullptr;
        return root;
    }

private:
    const Token& peek() const { return tokens_[position_]; }
    bool atWord(std::string_view word) const { return peek().kind == Token::Kind::word && peek().text == word; }
    // The kind is tested first, as front() needs a text that isn't empty and the end token has an
    // empty one.
    bool atSymbol(char symbol) const { return peek().kind == Token::Kind::symbol && peek().text.front() == symbol; }
    bool acceptWord(std::string_view word) {
        if (!atWord(word)) return false;
        ++position_;
        return true;
    }
    bool acceptSymbol(char symbol) {
        if (!atSymbol(symbol)) return false;
        ++position_;
        return true;
    }
    // Takes a bare word as well as a quoted string, so the quotes may be left out where the value
    // has only word characters.
    std::optional<std::string> acceptString() {
        if (peek().kind != Token::Kind::string && peek().kind != Token::Kind::word) return std::nullopt;
        return tokens_[position_++].text;
    }

    // A list of one is replaced by its element, so single clauses and parentheses add no nodes.
    // The list holds at least one operand, because both callers add one before they get here.
    static std::unique_ptr<Node> combine(Node::Kind kind, std::vector<std::unique_ptr<Node>> operands) {
        if (operands.size() == 1) return std::move(operands.front());
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->operands = std::move(operands);
        return node;
    }

    std::unique_ptr<Node> parseOr() {
        std::vector<std::unique_ptr<Node>> operands;
        do {
            auto operand = parseAnd();
            if (!operand) return nullptr;
            operands.push_back(std::move(operand));
        } while (acceptWord("or"));
        return combine(Node::Kind::anyOf, std::move(operands));
    }

    std::unique_ptr<Node> parseAnd() {
        std::vector<std::unique_ptr<Node>> operands;
        do {
            auto operand = parseUnary();
            if (!operand) return nullptr;
            operands.push_back(std::move(operand));
        } while (acceptWord("and"));
        return combine(Node::Kind::allOf, std::move(operands));
    }

    std::unique_ptr<Node> parseUnary() {
        // Counts nested `!` and `(` levels: 63 `!` before a clause still parse, 64 don't. This
        // return leaves depth_ raised, which has no effect because a null here fails the whole
        // parse.
        if (++depth_ > kMaximumDepth) return nullptr;
        std::unique_ptr<Node> node;
        if (acceptSymbol('!')) {
            // Takes just the next unary expression, so `! a and b` means (not a) and b.
            auto operand = parseUnary();
            if (operand) {
                node = std::make_unique<Node>();
                node->kind = Node::Kind::negation;
                node->operands.push_back(std::move(operand));
            }
        } else if (acceptSymbol('(')) {
            node = parseOr();
            if (!acceptSymbol(')')) node = nullptr;
        } else {
            node = parseClause();
        }
        --depth_;
        return node;
    }

    std::unique_ptr<Node> parseClause() {
        auto node = std::make_unique<Node>();
        if (acceptWord("anchor")) {
            if (!acceptWord("apple") || !acceptWord("generic")) return nullptr;
            node->kind = Node::Kind::anchorAppleGeneric;
            return node;
        }
        if (acceptWord("identifier")) {
            // The equals sign is optional here, so the result is ignored.
            acceptSymbol('=');
            auto identifier = acceptString();
            if (!identifier) return nullptr;
            node->kind = Node::Kind::identifier;
            node->name = std::move(*identifier);
            return node;
        }
        if (acceptWord("certificate") || acceptWord("cert")) return parseCertificate(std::move(node));
        return nullptr;
    }

    std::unique_ptr<Node> parseCertificate(std::unique_ptr<Node> node) {
        if (acceptWord("leaf")) {
            node->slot = 0;
        } else if (acceptWord("root") || acceptWord("anchor")) {
            node->slot = -1;
        } else if (peek().kind == Token::Kind::word) {
            const std::string& number = peek().text;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), node->slot);
            // The whole word must be a number that fits: `1a` stops early and is refused. `-1` is
            // refused too, since a hyphen is a word character and the value would otherwise pass
            // for the root's marker.
            if (error != std::errc() || end != number.data() + number.size() || node->slot < 0) return nullptr;
            ++position_;
        } else {
            return nullptr;
        }
        if (!acceptSymbol('[') || peek().kind != Token::Kind::word) return nullptr;
        // Copied before the token is left behind; the prefix up to the first dot selects the kind
        // of test below.
        const std::string key = tokens_[position_++].text;
        if (!acceptSymbol(']')) return nullptr;

        if (key.starts_with("field.") && isObjectIdentifier(std::string_view(key).substr(6))) {
            node->kind = Node::Kind::certificateField;
            node->name = key.substr(6);
            // Only existence is defined for an extension field.
            acceptWord("exists");
            return node;
        }
        // 8 is the length of `subject.`, so a key with no attribute name after the dot is refused.
        if (key.starts_with("subject.") && key.size() > 8) {
            node->kind = Node::Kind::certificateSubject;
            node->name = key.substr(8);
            if (acceptWord("exists")) return node;
            if (!acceptSymbol('=')) return nullptr;
            // A missing value has to fail the parse: a node without one would mean `exists`, a
            // weaker test than the text asked for.
            node->value = acceptString();
            return node->value ? std::move(node) : nullptr;
        }
        return nullptr;
    }

    // Deeper nesting than any real requirement has; it guards the stack.
    static constexpr int kMaximumDepth = 64;

    std::vector<Token> tokens_;
    size_t position_ = 0;
    int depth_ = 0;
};

// Points into `signature`, so the result lasts only as long as that does. With three certificates,
// slot 0 is the leaf, 2 and -1 are both the root, and 3 gives null.
const CertificateFields* certificateAt(const CodeSignature& signature, long slot) {
    if (signature.certificates.empty()) return nullptr;
    if (slot < 0) return &signature.certificates.back();
    if (static_cast<size_t>(slot) >= signature.certificates.size()) return nullptr;
    return &signature.certificates[static_cast<size_t>(slot)];
}

// Recurses once per tree level, which the parser's depth limit bounds. A certificate that isn't
// there makes its condition false, so the negation of that condition is true.
bool evaluate(const Node& node, const CodeSignature& signature) {
    switch (node.kind) {
        case Node::Kind::anyOf:
            return std::any_of(node.operands.begin(), node.operands.end(),
                               [&](const auto& operand) { return evaluate(*operand, signature); });
        case Node::Kind::allOf:
            return std::all_of(node.operands.begin(), node.operands.end(),
                               [&](const auto& operand) { return evaluate(*operand, signature); });
        case Node::Kind::negation:
            return !evaluate(*node.operands.front(), signature);
        case Node::Kind::anchorAppleGeneric:
            // Taken from the flag that ClientCheck::signatureOfExecutable sets; the certificates
            // are not consulted.
            return signature.anchored;
        case Node::Kind::identifier:
            return signature.identifier == node.name;
        case Node::Kind::certificateField: {
            const CertificateFields* certificate = certificateAt(signature, node.slot);
            return certificate != nullptr && std::find(certificate->extensions.begin(), certificate->extensions.end(),
                                                       node.name) != certificate->extensions.end();
        }
        case Node::Kind::certificateSubject: {
            const CertificateFields* certificate = certificateAt(signature, node.slot);
            if (certificate == nullptr) return false;
            // An attribute may occur more than once in a subject; one matching entry is enough.
            // Without a value, the name alone decides.
            return std::any_of(certificate->subject.begin(), certificate->subject.end(), [&](const auto& entry) {
                return entry.first == node.name && (!node.value || entry.second == *node.value);
            });
        }
    }
    return false;
}

}  // namespace

// `root` must not be null, since isSatisfiedBy dereferences it; parse() checks that first.
CodeRequirement::CodeRequirement(std::unique_ptr<Node> root) : root_(std::move(root)) {}
// The move operations and the destructor are defined here because unique_ptr can destroy a Node
// only where its full type is known.
CodeRequirement::CodeRequirement(CodeRequirement&&) noexcept = default;
CodeRequirement& CodeRequirement::operator=(CodeRequirement&&) noexcept = default;
CodeRequirement::~CodeRequirement() = default;

std::optional<CodeRequirement> CodeRequirement::parse(std::string_view text) {
    auto tokens = tokenize(text);
    if (!tokens) return std::nullopt;
    auto root = Parser(std::move(*tokens)).parseWhole();
    if (!root) return std::nullopt;
    return CodeRequirement(std::move(root));
}

// A CodeRequirement that has been moved from has no root and must not be asked.
bool CodeRequirement::isSatisfiedBy(const CodeSignature& signature) const { return evaluate(*root_, signature); }

}  // namespace brisel::helper
