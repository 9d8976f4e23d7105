#include "options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

const char* const kUsage =
    "usage: tarvo [options] PATH...\n"
    "Measures the disk space of each PATH and prints its size tree, largest first.\n"
    "\n"
    "What is shown:\n"
    "  -d, --depth N       levels shown below each PATH (default 1; 0 shows PATH only)\n"
    "  -n, --top N         entries shown per folder, largest first (default 10; 0 = all);\n"
    "                      the rest are summed up in one \"(N more)\" line\n"
    "  -b, --bytes         print sizes as exact byte counts\n"
    "      --si            print sizes in powers of 1000 (kB, MB, ...) instead of 1024\n"
    "                      (KiB, MiB, ...); of -b and --si the last one given counts\n"
    "\n"
    "What is measured:\n"
    "  -a, --allocated     count space allocated on disk instead of logical sizes\n"
    "  -D, --dir-sizes     add each folder's own entry size to its total\n"
    "  -t, --total-only    measure the whole tree but keep only each PATH's total\n"
    "      --task-walk     walk with a task thread per folder near the top of the tree,\n"
    "                      as the library's calculateFolderSizes does, for comparison;\n"
    "                      by default a fixed set of threads (one per hardware thread)\n"
    "                      shares the folders at every depth. Both give the same tree.\n"
    "\n"
    "Export:\n"
    "  -o, --output FILE   write the whole tree to FILE in ncdu's JSON export format\n"
    "                      (\"ncdu -f FILE\" browses it) instead of printing it;\n"
    "                      \"-\" writes to standard output. Takes exactly one PATH.\n"
    "                      Items carry \"asize\", or \"dsize\" with -a; unreadable\n"
    "                      items are marked \"read_error\". -d and -n do not apply.\n"
    "\n"
    "  -h, --help          show this help\n"
    "\n"
    "On a terminal, a spinner with the elapsed time, and the items and bytes found so\n"
    "far (not with --task-walk), runs on stderr while a scan runs.\n"
    "Ctrl-C cancels the scan.\n"
    "\n"
    "Exit status:\n"
    "  0    every PATH was measured and shown\n"
    "  1    a PATH is missing or could not be measured (the others are still shown)\n"
    "  2    bad command line\n"
    "  3    the export FILE could not be written\n"
    "  130  cancelled by Ctrl-C (or SIGTERM)\n";

namespace {

// Long-only options.
constexpr int kSiOption = 1000;
constexpr int kTaskWalkOption = 1001;

constexpr option kLongOptions[] = {
    {"depth", required_argument, nullptr, 'd'},
    {"top", required_argument, nullptr, 'n'},
    {"bytes", no_argument, nullptr, 'b'},
    {"si", no_argument, nullptr, kSiOption},
    {"allocated", no_argument, nullptr, 'a'},
    {"dir-sizes", no_argument, nullptr, 'D'},
    {"total-only", no_argument, nullptr, 't'},
    {"task-walk", no_argument, nullptr, kTaskWalkOption},
    {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes getopt answer ':' for a missing value, and "+" is left out on purpose:
// options may follow the PATHs, as with du.
constexpr char kShortOptions[] = ":d:n:baDto:h";

bool parseCount(std::string_view text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

std::string longName(int value) {
    for (const option& entry : kLongOptions) {
        if (entry.name != nullptr && entry.val == value) return std::string("--") + entry.name;
    }
    return std::string("-") + char(value);
}

CommandLine failure(std::string message) {
    CommandLine result;
    result.message = "tarvo: " + message + " (see tarvo --help)";
    return result;
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine result;
    Options& options = result.options;
    optind = 0;  // full reset, so the parser can run more than once in a process
    opterr = 0;  // messages are ours
    for (;;) {
        const int option = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (option == -1) break;
        switch (option) {
            case 'd':
            case 'n':
                if (!parseCount(optarg, option == 'd' ? options.depth : options.top)) {
                    return failure(std::string(option == 'd' ? "--depth" : "--top") +
                                   " needs a whole number of 0 or more, not '" + optarg + "'");
                }
                break;
            case 'b': options.sizeStyle = SizeStyle::bytes; break;
            case kSiOption: options.sizeStyle = SizeStyle::si; break;
            case 'a': options.useAllocatedSize = true; break;
            case 'D': options.countDirectorySize = true; break;
            case 't': options.totalOnly = true; break;
            case kTaskWalkOption: options.taskWalk = true; break;
            case 'o':
                if (*optarg == '\0') return failure("--output needs a FILE name, or - for stdout");
                options.exportPath = optarg;
                break;
            case 'h':
                result.outcome = CommandLine::Outcome::help;
                result.message = kUsage;
                return result;
            case ':':
                return failure("option " + longName(optopt) + " needs a value");
            default: {
                // optopt names a bad short option; for a bad long one it is 0 and the option
                // is the element just passed.
                const std::string shown = optopt != 0 ? std::string("-") + char(optopt)
                                                      : std::string(argv[optind - 1]);
                return failure("unknown option '" + shown + "'");
            }
        }
    }
    for (int i = optind; i < argc; ++i) options.paths.emplace_back(argv[i]);
    if (options.paths.empty()) return failure("no PATH given");
    if (options.exportPath && options.paths.size() > 1) {
        return failure("--output takes exactly one PATH");
    }
    result.outcome = CommandLine::Outcome::run;
    return result;
}
