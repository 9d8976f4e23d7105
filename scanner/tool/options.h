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
    bool useAllocatedSize = false;
    bool countDirectorySize = false;
    bool taskWalk = false;  // the library's first walk (calculateFolderSizes), for comparison
    SizeStyle sizeStyle = SizeStyle::iec;
    std::optional<std::string> exportPath;  // "-" is standard output
};

struct CommandLine {
    enum class Outcome { run, help, error };
    Outcome outcome = Outcome::error;
    Options options;
    std::string message;  // the usage text for help, one line for an error
};

// Parses the command line (options and PATHs may be mixed; "--" ends the options).
// argv may be reordered.
CommandLine parseCommandLine(int argc, char** argv);

extern const char* const kUsage;
