/*
 * Feeds argument lists to the parser of brisel's command line and compares the outcome, the
 * options and the complete error text. The helper puts the program name in front and builds argc
 * and argv from the strings, so a test gives just what follows the name.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

BrowserCommandLine parse(std::vector<std::string> arguments) {
    // The name goes in before the pointers are taken, since an insert can move the strings. The
    // pointers in argv last only until this function returns.
    arguments.insert(arguments.begin(), "brisel");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    return parseBrowserCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(BrowserCommandLine, ReadsOptionsAndPath) {
    BrowserCommandLine line = parse({});
    ASSERT_EQ(line.outcome, BrowserCommandLine::Outcome::run);
    EXPECT_EQ(line.options.path, ".");
    line = parse({"/srv", "-a", "-D", "--si", "--helper-client", "/opt/client"});
    ASSERT_EQ(line.outcome, BrowserCommandLine::Outcome::run) << line.message;
    EXPECT_EQ(line.options.path, "/srv");
    EXPECT_TRUE(line.options.diskUsage);
    EXPECT_EQ(line.options.sizeStyle, SizeStyle::si);
    EXPECT_EQ(line.options.helperClient, "/opt/client");
    // Of -a and --apparent-size the last one counts, as du's.
    EXPECT_FALSE(parse({"-a", "--apparent-size"}).options.diskUsage);
    EXPECT_TRUE(parse({"--apparent-size", "-a"}).options.diskUsage);
    EXPECT_TRUE(parse({}).options.diskUsage);
    line = parse({"-f", "export.json"});
    EXPECT_EQ(line.options.exportFile, "export.json");
    EXPECT_EQ(parse({"--help"}).outcome, BrowserCommandLine::Outcome::help);
}

TEST(BrowserCommandLine, RefusesWhatItCannotDo) {
    // An option without its value and an option with an empty value are separate errors: {"-f"}
    // and {"-f", ""} get different messages.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"a", "b"}, "only one PATH can be browsed"},
        {{"-f", "x.json", "/srv"}, "-f browses a FILE, not a PATH"},
        {{"-f"}, "option -f needs a value"},
        {{"-f", ""}, "--file needs a FILE name"},
        {{"-x"}, "unknown option '-x'"},
        {{"--bogus"}, "unknown option '--bogus'"},
    };
    for (const auto& [arguments, message] : cases) {
        const BrowserCommandLine line = parse(arguments);
        EXPECT_EQ(line.outcome, BrowserCommandLine::Outcome::error) << message;
        // The table holds the middle of the message; the program name and the hint at --help are
        // joined on here.
        EXPECT_EQ(line.message, "brisel: " + message + " (see brisel --help)");
    }
}

}  // namespace
