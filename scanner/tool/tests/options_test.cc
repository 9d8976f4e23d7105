/*
 * Drives parseCommandLine with made-up argument lists and checks the CommandLine it answers. The
 * tests go through parse(), which builds the argc and argv a real program start would give, then
 * look at the outcome and at the options or message that belong to it. Larger tables pair
 * arguments with the values or the message text expected. The parser is called many times in one
 * process, so it must start afresh on each call and carry nothing over.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisel_version.h"

namespace {

// args is taken by value because argv needs writable char* strings. The program name goes in
// before any pointer is taken, as the insert moves the strings. They die on return, so a
// CommandLine that pointed into argv would dangle in the tests.
CommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tarvo");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // argc leaves out the closing null: parse({"/x"}) gives argc 2 and three pointers.
    return parseCommandLine(static_cast<int>(args.size()), argv.data());
}

TEST(Options, DefaultsShowOneLevelOfTenInBinaryUnits) {
    const CommandLine line = parse({"/x"});
    ASSERT_EQ(line.outcome, CommandLine::Outcome::run);
    const Options& o = line.options;
    EXPECT_EQ(o.paths, std::vector<std::string>{"/x"});
    EXPECT_EQ(o.depth, 1);
    EXPECT_EQ(o.top, 10);
    EXPECT_FALSE(o.totalOnly || o.countDirectorySize || o.taskWalk || o.classicRules);
    // Counted as du counts, showing disk usage.
    EXPECT_TRUE(o.diskUsageRules());
    EXPECT_TRUE(o.useAllocatedSize());
    EXPECT_EQ(o.sizeStyle, SizeStyle::iec);
    EXPECT_FALSE(o.exportPath.has_value());
}

TEST(Options, AcceptsShortLongBundledAndTrailingForms) {
    // The bare -- turns -c into a path, so a, b and -c make three, even though a and b stand among
    // the options.
    const CommandLine line = parse({"a", "-aDt", "--depth=3", "-n7", "b", "--output", "out.json", "--", "-c"});
    ASSERT_EQ(line.outcome, CommandLine::Outcome::error);  // --output with three PATHs
    EXPECT_NE(line.message.find("exactly one PATH"), std::string::npos);

    const CommandLine several = parse({"a", "-aDt", "--depth=3", "-n7", "b", "--", "-c"});
    ASSERT_EQ(several.outcome, CommandLine::Outcome::run) << several.message;
    const Options& o = several.options;
    EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "b", "-c"}));
    EXPECT_TRUE(o.useAllocatedSize() && o.countDirectorySize && o.totalOnly);
    EXPECT_EQ(o.depth, 3);
    EXPECT_EQ(o.top, 7);

    // The - after -o is its value, not a path; counted as a path beside p it would break the
    // one-PATH rule.
    const CommandLine exported = parse({"-o", "-", "--dir-sizes", "--allocated", "p"});
    ASSERT_EQ(exported.outcome, CommandLine::Outcome::run) << exported.message;
    EXPECT_EQ(exported.options.exportPath, "-");
}

TEST(Options, TaskWalkIsALongOptionOnly) {
    EXPECT_TRUE(parse({"p", "--task-walk"}).options.taskWalk);
    EXPECT_EQ(parse({"--task", "p"}).options.taskWalk, true);  // getopt's unique abbreviation
    EXPECT_EQ(parse({"--task-walk=1", "p"}).outcome, CommandLine::Outcome::error);
}

// Which rules count and which size is shown, from du's flags and ours.
TEST(Options, RulesAndShownSizeFollowTheLastSizeFlag) {
    // --classic-rules and --task-walk turn du's rules off, and with them the allocated size as the
    // default; -a or --allocated brings that size back without touching the rules. Between the
    // size flags the later one wins, so swapping --apparent-size and -a swaps the result.
    const struct {
        std::vector<std::string> args;
        bool diskUsageRules;
        bool allocated;
    } cases[] = {
        {{"p"}, true, true},
        {{"--apparent-size", "p"}, true, false},
        {{"--apparent-size", "-a", "p"}, true, true},
        {{"-a", "--apparent-size", "p"}, true, false},
        {{"--classic-rules", "p"}, false, false},
        {{"--classic-rules", "-a", "p"}, false, true},
        {{"--task-walk", "p"}, false, false},
        {{"--task-walk", "--allocated", "p"}, false, true},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.args);
        ASSERT_EQ(line.outcome, CommandLine::Outcome::run) << line.message;
        EXPECT_EQ(line.options.diskUsageRules(), c.diskUsageRules) << c.args[0];
        EXPECT_EQ(line.options.useAllocatedSize(), c.allocated) << c.args[0];
    }
}

TEST(Options, ThreadsTakeAPositiveCount) {
    // 0 stands for no count given, which stays unambiguous because a 0 typed by the user is
    // refused below.
    EXPECT_EQ(parse({"p"}).options.threads, 0u);
    EXPECT_EQ(parse({"-j", "8", "p"}).options.threads, 8u);
    EXPECT_EQ(parse({"--threads=3", "p"}).options.threads, 3u);
    for (const char* bad : {"0", "-1", "many"}) {
        EXPECT_EQ(parse({"--threads", bad, "p"}).outcome, CommandLine::Outcome::error) << bad;
    }
}

TEST(Options, TheLastOfBytesAndSiCounts) {
    EXPECT_EQ(parse({"-b", "p"}).options.sizeStyle, SizeStyle::bytes);
    EXPECT_EQ(parse({"--si", "p"}).options.sizeStyle, SizeStyle::si);
    EXPECT_EQ(parse({"-b", "--si", "p"}).options.sizeStyle, SizeStyle::si);
    EXPECT_EQ(parse({"--si", "--bytes", "p"}).options.sizeStyle, SizeStyle::bytes);
}

TEST(Options, HelpAnswersTheUsageWhateverElseIsGiven) {
    const CommandLine help = parse({"-d", "2", "--help", "p"});
    EXPECT_EQ(help.outcome, CommandLine::Outcome::help);
    EXPECT_EQ(help.message, kUsage);
}

TEST(Options, WithoutAPathTheCurrentFolderIsMeasured) {
    const CommandLine line = parse({"-t"});
    ASSERT_EQ(line.outcome, CommandLine::Outcome::run) << line.message;
    EXPECT_EQ(line.options.paths, std::vector<std::string>{"."});
}

TEST(Options, VersionIsPrinted) {
    const CommandLine line = parse({"--version"});
    // The version text shares the help outcome, so the message alone tells the two apart.
    EXPECT_EQ(line.outcome, CommandLine::Outcome::help);
    EXPECT_EQ(line.message, std::string("tarvo ") + BRISEL_VERSION + "\n");
}

TEST(Options, ReportTakesAFileAndTheShareBelowWhichItemsAreMerged) {
    const CommandLine line = parse({"p", "--report", "r.html", "--merge-below", "0.5", "--apparent-size"});
    ASSERT_EQ(line.outcome, CommandLine::Outcome::run) << line.message;
    EXPECT_EQ(line.options.reportPath, "r.html");
    // The option takes a percentage but the field holds a share: 0.5 becomes 0.5 / 100 = 0.005,
    // and the default 0.001 is 0.1 percent.
    EXPECT_DOUBLE_EQ(line.options.reportMergeBelow, 0.005);
    EXPECT_FALSE(line.options.useAllocatedSize());
    EXPECT_DOUBLE_EQ(parse({"p"}).options.reportMergeBelow, 0.001);
}

TEST(Options, RejectsBadCommandLinesWithOneLineNamingTheProblem) {
    // In -ax the a is valid, so the message names -x and not the whole bundle. A value may begin
    // with a dash: -d takes -1 as its value, and the range then refuses it. 999999999999 doesn't
    // fit an int, and nan is a case of its own because it compares false with both 0 and 100.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"-x", "p"}, "unknown option '-x'"},
        {{"-ax", "p"}, "unknown option '-x'"},
        {{"--bogus", "p"}, "unknown option '--bogus'"},
        {{"p", "-d"}, "option --depth needs a value"},
        {{"p", "--output"}, "option --output needs a value"},
        {{"-d", "-1", "p"}, "--depth needs a whole number from 0 to 2147483647, not '-1'"},
        {{"-n", "3x", "p"}, "--top needs a whole number from 0 to 2147483647, not '3x'"},
        {{"-n", "999999999999", "p"}, "--top needs a whole number from 0 to 2147483647, not '999999999999'"},
        {{"-j", "0", "p"}, "--threads needs a whole number from 1 to 256, not '0'"},
        {{"-j", "257", "p"}, "--threads needs a whole number from 1 to 256, not '257'"},
        {{"-o", "", "p"}, "--output needs a FILE name"},
        {{"-o", "-", "p", "q"}, "--output takes exactly one PATH"},
        {{"--report", "", "p"}, "--report needs a FILE name"},
        {{"--report", "r.html", "p", "q"}, "--report takes exactly one PATH"},
        {{"--report", "r.html", "-o", "x", "p"}, "--report and --output cannot be given together"},
        {{"--report", "r.html", "--classic-rules", "p"}, "--report does not go with"},
        {{"--task-walk", "--report", "r.html", "p"}, "--report does not go with"},
        {{"--report", "r.html", "-t", "p"}, "--report does not go with"},
        {{"--merge-below", "101", "p"}, "--merge-below needs a percentage from 0 to 100, not '101'"},
        {{"--merge-below", "-1", "p"}, "--merge-below needs a percentage"},
        {{"--merge-below", "1%", "p"}, "--merge-below needs a percentage"},
        {{"--merge-below", "nan", "p"}, "--merge-below needs a percentage"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.outcome, CommandLine::Outcome::error) << c.says;
        EXPECT_NE(line.message.find(c.says), std::string::npos) << line.message;
        // rfind from position 0 can match at the very start alone, so this tests the prefix.
        EXPECT_EQ(line.message.rfind("tarvo: ", 0), 0u) << line.message;
        EXPECT_EQ(line.message.find('\n'), std::string::npos) << line.message;
    }
}

}  // namespace
