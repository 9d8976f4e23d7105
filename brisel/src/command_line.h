#pragma once

#include <optional>
#include <string>

#include "size_format.h"

struct BrowserOptions {
    std::string path = ".";
    std::optional<std::string> exportFile;  // -f: browse this export instead of scanning
    bool diskUsage = true;                  // shown at first: disk usage, else apparent sizes
    bool countDirectorySize = true;         // exports: a folder's own size counts in its total
    SizeStyle sizeStyle = SizeStyle::iec;
    std::optional<std::string> helperClient;  // else brisel-helper-client found on PATH
};

struct BrowserCommandLine {
    enum class Outcome { run, help, error };
    Outcome outcome = Outcome::error;
    BrowserOptions options;
    std::string message;  // the usage text for help, one line for an error
};

BrowserCommandLine parseBrowserCommandLine(int argc, char** argv);

extern const char* const kBrowserUsage;
