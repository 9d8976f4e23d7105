#pragma once

#include <optional>
#include <string>

struct Options {
    std::string path;
    int depth = 1;  // levels shown below the root
    int top = 10;   // children shown per folder; 0 shows all
    bool totalOnly = false;
    bool useAllocatedSize = false;
    bool countDirectorySize = false;
    bool bytes = false;  // exact byte counts instead of KiB, MiB, ...
};

// Parses the command line. On a bad option or --help, writes what to say to message and
// answers nothing; helpRequested tells the two apart.
std::optional<Options> parseOptions(int argc, char** argv, std::string& message,
                                    bool& helpRequested);

extern const char* const kUsage;
