/*
 * Checks that the built helper carries its two property lists unchanged and that the requirement
 * for clients is derived from one of them. The source files are the reference, compared both with
 * what objcopy dumps from the executable and with what the accessor functions return.
 */
#include "embedded_property_lists.h"

#include <gtest/gtest.h>

#include "helper_process.h"
#include "support/tool_process.h"
#include "support/file_text.h"
#include "support/temp_tree.h"

namespace brisel::helper {
namespace {

// objcopy gives back the very bytes of the two lists from the built helper.
TEST(EmbeddedPropertyListsTest, SectionsHoldTheListsByteForByte) {
    const TempTree folder{TreeAccess::Everyone};
    const struct {
        const char* section;
        const char* source;
    } lists[] = {{"__info_plist", BRISEL_INFO_PLIST_SOURCE}, {"__launchd_plist", BRISEL_LAUNCHD_PLIST_SOURCE}};
    for (const auto& list : lists) {
        const std::string dumped = folder / list.section;
        // The last argument is an output file: without one, objcopy would rewrite the executable
        // it reads.
        const auto result = runTool({BRISEL_OBJCOPY, "--dump-section", std::string(list.section) + "=" + dumped,
                                     BRISEL_HELPER_EXECUTABLE, folder / "helper-copy"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string expected = readFile(list.source);
        // Two empty texts would compare equal and prove nothing.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(readFile(dumped), expected) << list.section;
    }
    EXPECT_EQ(embeddedInfoPropertyList(), readFile(BRISEL_INFO_PLIST_SOURCE));
    EXPECT_EQ(embeddedLaunchdPropertyList(), readFile(BRISEL_LAUNCHD_PLIST_SOURCE));
}

TEST(EmbeddedPropertyListsTest, RequirementComesFromTheInfoList) {
    // The text must match to the character, comments included. As "and" binds tighter than "or",
    // the first field suffices by itself inside the parentheses, while the other two fields and
    // the team are needed together.
    EXPECT_EQ(authorizedClientRequirement(embeddedInfoPropertyList()),
              "anchor apple generic and identifier \"omvara.Brisel\" and (certificate "
              "leaf[field.1.2.840.113635.100.6.1.9] /* exists */ or certificate 1[field.1.2.840.113635.100.6.2.6] /* "
              "exists */ and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate "
              "leaf[subject.OU] = R7QW3NB9XK)");
    // No list, no key, no entry and two entries all give no requirement: with two strings, the
    // first is not simply picked.
    for (const char* broken : {"", "<plist version=\"1.0\"><dict/></plist>",
                               "<plist version=\"1.0\"><dict><key>SMAuthorizedClients</key><array/></dict></plist>",
                               "<plist version=\"1.0\"><dict><key>SMAuthorizedClients</key><array><string>a</string>"
                               "<string>b</string></array></dict></plist>"}) {
        EXPECT_FALSE(authorizedClientRequirement(broken)) << broken;
    }
}

}  // namespace
}  // namespace brisel::helper
