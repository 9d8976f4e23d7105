/*
 * Exercises code signing requirements: CodeRequirement::parse turns a text into an optional
 * requirement, and isSatisfiedBy evaluates it against a CodeSignature. The signatures are put
 * together in memory by two small builders and then spoiled in one property at a time, so no real
 * certificates take part. The first test takes its text from the embedded property list, the next
 * two bring texts of their own, and the last checks how a signature is read from a property list.
 */
#include "codesign/code_requirement.h"

#include <gtest/gtest.h>

#include "embedded_property_lists.h"

namespace brisel::helper {
namespace {

// Object identifiers of certificate extensions, which a requirement names after "field.". The
// first two go together, on the leaf and on the certificate after it; the third is looked for on
// the leaf alone.
constexpr const char* kDeveloperID = "1.2.840.113635.100.6.1.13";
constexpr const char* kDeveloperIDIntermediate = "1.2.840.113635.100.6.2.6";
constexpr const char* kMacAppStore = "1.2.840.113635.100.6.1.9";

// Builds a chain in the order leaf, intermediate, root. The leaf carries its extension and the
// team as OU, the intermediate its own extension, the root nothing. Requirements find the team in
// the leaf's OU, so a different `team` here fails a subject.OU clause.
CodeSignature developerID(const std::string& identifier, const std::string& team, bool anchored = true) {
    CodeSignature signature;
    signature.identifier = identifier;
    signature.teamIdentifier = team;
    signature.certificates = {{{kDeveloperID}, {{"OU", team}}}, {{kDeveloperIDIntermediate}, {}}, {{}, {}}};
    signature.anchored = anchored;
    return signature;
}

// Keeps the identifier and the anchor of a Developer ID signature but replaces the whole chain.
// Neither the intermediate's extension nor the authorized team is left, so it can satisfy the
// embedded requirement only through its Mac App Store alternative.
CodeSignature macAppStore(const std::string& identifier) {
    CodeSignature signature = developerID(identifier, "ANYTEAM");
    signature.certificates = {{{kMacAppStore}, {{"OU", "ANYTEAM"}}}, {{}, {}}, {{}, {}}};
    return signature;
}

// Each refused row is an accepted signature with a single thing changed, so a clause that the
// evaluation skipped would show up as one failing row.
TEST(CodeRequirementTest, AuthorizedClientRequirement) {
    const auto text = authorizedClientRequirement(embeddedInfoPropertyList());
    ASSERT_TRUE(text);
    const auto requirement = CodeRequirement::parse(*text);
    ASSERT_TRUE(requirement);

    // Here certificate 1 keeps its place in the chain but loses its extension. oneCertificate
    // below drops the certificate itself, so index 1 leads past the end of the chain, which must
    // answer false too.
    CodeSignature noIntermediate = developerID("omvara.Brisel", "R7QW3NB9XK");
    noIntermediate.certificates[1].extensions.clear();
    CodeSignature noLeafField = developerID("omvara.Brisel", "R7QW3NB9XK");
    noLeafField.certificates[0].extensions.clear();
    CodeSignature oneCertificate = developerID("omvara.Brisel", "R7QW3NB9XK");
    oneCertificate.certificates.resize(1);

    struct Case {
        const char* what;
        CodeSignature signature;
        bool satisfied;
    };
    const Case cases[] = {
        {"Developer ID of the team", developerID("omvara.Brisel", "R7QW3NB9XK"), true},
        {"Mac App Store", macAppStore("omvara.Brisel"), true},
        {"not anchored", developerID("omvara.Brisel", "R7QW3NB9XK", false), false},
        {"other identifier", developerID("omvara.Other", "R7QW3NB9XK"), false},
        {"identifier differs in case", developerID("omvara.brisel", "R7QW3NB9XK"), false},
        {"other team", developerID("omvara.Brisel", "ZZZZZZZZZZ"), false},
        {"no intermediate field", noIntermediate, false},
        {"no leaf field", noLeafField, false},
        {"no intermediate certificate", oneCertificate, false},
        {"Mac App Store, other identifier", macAppStore("omvara.Other"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(requirement->isSatisfiedBy(c.signature), c.satisfied) << c.what;
}

// Every text is evaluated against the same signature. Several parts are optional and leave the
// result unchanged: the quotes around a word, the "=" after identifier, and "exists" after a
// field.
TEST(CodeRequirementTest, ClausesPrecedenceAndComments) {
    const CodeSignature signature = developerID("omvara.Brisel", "R7QW3NB9XK");
    struct Case {
        const char* text;
        bool satisfied;
    };
    // "leaf" and 0 both name the first of the three certificates. The intermediate's field is
    // therefore found at 1, but not at 2 or at the root, and index 7, past the end, makes the
    // clause false without making the text invalid. The leaf's subject has an OU but no CN, so
    // asking for CN is false as well.
    const Case cases[] = {
        {"anchor apple generic", true},
        {"identifier \"omvara.Brisel\"", true},
        {"identifier omvara.Brisel", true},
        {"identifier = \"omvara.Brisel\"", true},
        {"identifier \"omvara.Other\"", false},
        {"certificate leaf[field.1.2.840.113635.100.6.1.13]", true},
        {"certificate leaf[field.1.2.840.113635.100.6.1.13] exists", true},
        {"certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */", true},
        {"certificate leaf[field.1.2.840.113635.100.6.1.9]", false},
        {"certificate 1[field.1.2.840.113635.100.6.2.6]", true},
        {"certificate 0[field.1.2.840.113635.100.6.1.13]", true},
        {"certificate 2[field.1.2.840.113635.100.6.2.6]", false},
        {"certificate 7[field.1.2.840.113635.100.6.2.6]", false},
        {"certificate root[field.1.2.840.113635.100.6.2.6]", false},
        {"certificate leaf[subject.OU] = R7QW3NB9XK", true},
        {"certificate leaf[subject.OU] = \"R7QW3NB9XK\"", true},
        {"certificate leaf[subject.OU] = ZZZZZZZZZZ", false},
        {"certificate leaf[subject.CN] exists", false},
        {"! identifier omvara.Other", true},
        {"!anchor apple generic", false},
        // "and" binds tighter than "or": true or (false and false).
        {"anchor apple generic or identifier x and identifier y", true},
        // (false and true) or false.
        {"identifier x and anchor apple generic or identifier y", false},
        // Parentheses change it: (true or false) and false.
        {"(anchor apple generic or identifier x) and identifier y", false},
        {"/* leading */ anchor /* inside */ apple generic /* trailing */", true},
    };
    for (const Case& c : cases) {
        const auto requirement = CodeRequirement::parse(c.text);
        // Parsing is asserted first, so a row that expects false can't pass merely because its
        // text was refused.
        ASSERT_TRUE(requirement) << c.text;
        EXPECT_EQ(requirement->isSatisfiedBy(signature), c.satisfied) << c.text;
    }
}

// A text is refused as a whole. Several of these begin with a complete clause, such as "anchor
// apple generic)" or "identifier x identifier y", so a parser that stopped at the first clause and
// ignored the rest would wrongly accept them. Field numbers need digits between the dots, which
// rules out "1..2" and "abc".
TEST(CodeRequirementTest, TextsThatDoNotParse) {
    for (const char* text : {
             "",
             "   ",
             "/* only a comment */",
             "anchor apple",
             "anchor google generic",
             "identifier",
             "identifier \"unterminated",
             "anchor apple generic and",
             "and anchor apple generic",
             "anchor apple generic or or identifier x",
             "(anchor apple generic",
             "anchor apple generic)",
             "anchor apple generic /* unterminated",
             "certificate leaf[field.1.2.3",
             "certificate leaf[field.] exists",
             "certificate leaf[field.1..2]",
             "certificate leaf[field.abc]",
             "certificate middle[field.1.2]",
             "certificate -1[field.1.2]",
             "certificate leaf[subject.OU] =",
             "certificate leaf[issuer.OU] = x",
             "certificate leaf[subject.OU] exists = x",
             "identifier x identifier y",
             "info[key] = x",
             "anchor apple generic; identifier x",
         }) {
        EXPECT_FALSE(CodeRequirement::parse(text)) << text;
    }
    // Nesting deep enough to endanger the stack is refused, not followed.
    EXPECT_FALSE(CodeRequirement::parse(std::string(100000, '!') + "anchor apple generic"));
    // The parentheses are balanced, so the depth is the only reason left to refuse this text.
    EXPECT_FALSE(CodeRequirement::parse(std::string(100000, '(') + "anchor apple generic" + std::string(100000, ')')));
}

// The second certificate is an empty dict and still counts. Dropping it would shift the positions
// by which a requirement names certificates.
TEST(CodeRequirementTest, ReadsTheSignatureSection) {
    const auto signature = CodeSignature::fromPropertyList(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>Identifier</key><string>omvara.Brisel</string>
<key>TeamIdentifier</key><string>R7QW3NB9XK</string>
<key>Certificates</key><array>
<dict><key>Extensions</key><array><string>1.2.3</string></array>
<key>Subject</key><dict><key>OU</key><string>R7QW3NB9XK</string></dict></dict>
<dict/>
</array></dict></plist>)");
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->identifier, "omvara.Brisel");
    EXPECT_EQ(signature->teamIdentifier, "R7QW3NB9XK");
    ASSERT_EQ(signature->certificates.size(), 2u);
    EXPECT_EQ(signature->certificates[0].extensions, std::vector<std::string>{"1.2.3"});
    // The list says nothing about an anchor, and that must read as not anchored.
    EXPECT_FALSE(signature->anchored);

    // In order: an empty text, a text that is no property list, an array at the top, a boolean as
    // Identifier and a string as Certificates. The last one has a valid Identifier, so the wrong
    // type of Certificates alone must be enough to refuse it.
    for (const char* broken : {"", "not a plist", "<plist version=\"1.0\"><array/></plist>",
                               "<plist version=\"1.0\"><dict><key>Identifier</key><true/></dict></plist>",
                               "<plist version=\"1.0\"><dict><key>Identifier</key><string>x</string>"
                               "<key>Certificates</key><string>x</string></dict></plist>"}) {
        EXPECT_FALSE(CodeSignature::fromPropertyList(broken)) << broken;
    }
}

}  // namespace
}  // namespace brisel::helper
