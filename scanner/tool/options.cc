#include "options.h"

#include <charconv>
#include <cstring>
#include <string_view>

const char* const kUsage =
    "usage: tarvo [options] PATH\n"
    "Measures the disk space of PATH and prints its size tree, largest first.\n"
    "\n"
    "  -d, --depth N       levels shown below PATH (default 1; 0 shows PATH only)\n"
    "  -n, --top N         entries shown per folder, largest first (default 10; 0 = all)\n"
    "  -a, --allocated     count space allocated on disk instead of logical sizes\n"
    "  -D, --dir-sizes     add each folder's own entry size to its total\n"
    "  -t, --total-only    measure the whole tree but keep only PATH's total\n"
    "  -b, --bytes         print sizes as exact byte counts\n"
    "  -h, --help          show this help\n"
    "\n"
    "Ctrl-C cancels the scan (exit status 130).\n";

namespace {

bool parseCount(const char* text, int& value) {
    std::string_view view(text);
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc() && end == view.data() + view.size() && value >= 0;
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv, std::string& message,
                                    bool& helpRequested) {
    Options options;
    helpRequested = false;
    bool havePath = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg(argv[i]);
        if (arg == "-h" || arg == "--help") {
            helpRequested = true;
            message = kUsage;
            return std::nullopt;
        } else if (arg == "-a" || arg == "--allocated") {
            options.useAllocatedSize = true;
        } else if (arg == "-D" || arg == "--dir-sizes") {
            options.countDirectorySize = true;
        } else if (arg == "-t" || arg == "--total-only") {
            options.totalOnly = true;
        } else if (arg == "-b" || arg == "--bytes") {
            options.bytes = true;
        } else if (arg == "-d" || arg == "--depth" || arg == "-n" || arg == "--top") {
            int& target = (arg == "-d" || arg == "--depth") ? options.depth : options.top;
            if (i + 1 >= argc || !parseCount(argv[i + 1], target)) {
                message = "tarvo: " + std::string(arg) + " needs a whole number of 0 or more";
                return std::nullopt;
            }
            ++i;
        } else if (arg == "--") {
            if (i + 1 < argc && !havePath) {
                options.path = argv[++i];
                havePath = true;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            message = "tarvo: unknown option " + std::string(arg) + " (see tarvo --help)";
            return std::nullopt;
        } else if (havePath) {
            message = "tarvo: only one PATH is taken (see tarvo --help)";
            return std::nullopt;
        } else {
            options.path = std::string(arg);
            havePath = true;
        }
    }
    if (!havePath) {
        message = "tarvo: no PATH given (see tarvo --help)";
        return std::nullopt;
    }
    return options;
}
