#pragma once

#include <optional>
#include <string>
#include <vector>

#include "size_format.h"

struct Options {
    std::vector<std::string> paths;
    int depth = 1;  // levels shown below each root
    int top = 10;   // children shown per folder; 0 shows all
    bool totalOnly = false;
    // Which size is shown: disk usage by default under disk-usage rules, apparent size under
    // the classic ones; -a and --apparent-size choose, the last one given counting.
    enum class SizeChoice { unset, diskUsage, apparent };
    SizeChoice sizeChoice = SizeChoice::unset;
    bool countDirectorySize = false;
    bool classicRules = false;  // count as calculateFolderSizes does, not as du
    bool taskWalk = false;      // the library's first walk (calculateFolderSizes), for comparison
    unsigned threads = 0;       // walking threads; 0 lets the library choose

    bool diskUsageRules() const { return !classicRules && !taskWalk; }
    bool useAllocatedSize() const {
        return diskUsageRules() ? sizeChoice != SizeChoice::apparent : sizeChoice == SizeChoice::diskUsage;
    }
    SizeStyle sizeStyle = SizeStyle::iec;
    std::optional<std::string> exportPath;  // "-" is standard output
    std::optional<std::string> reportPath;  // the HTML treemap report; "-" is standard output
    double reportMergeBelow = 0.001;        // items under this share of their folder are merged
};

struct CommandLine {
    enum class Outcome { run, help, error };
    Outcome outcome = Outcome::error;
    Options options;
    std::string message;  // the text to print for help (the usage or the version), one line for an error
};

// Parses the command line (options and PATHs may be mixed; "--" ends the options).
// argv may be reordered.
CommandLine parseCommandLine(int argc, char** argv);

extern const char* const kUsage;
