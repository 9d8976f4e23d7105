/*
 * Turns argv into a CommandLine: getopt_long hands over the options one at a time in the order
 * given, each is stored in Options, and what is left over becomes the PATHs. The first bad option
 * or value ends the parse through failure, whose result keeps none of the options read so far.
 * Rules between options, such as --report with --output, are checked after the loop, since they
 * need the final settings. getopt's optind, opterr, optopt and optarg are process-wide variables,
 * so two threads must not parse at once.
 */
#include "options.h"

#include <getopt.h>

#include <charconv>
#include <climits>
#include <string_view>

#include "brisel_version.h"

// The defaults quoted here repeat initial values in Options (depth 1, top 10, a merge share of
// 0.001 shown as 0.1 percent), so the two must change together. The extern declaration in the
// header gives this constant external linkage; a const at namespace scope would otherwise stay
// local to its file.
const char* const kUsage =
    "usage: tarvo [options] [PATH...]\n"
    "Measures the disk space of each PATH (the current folder when none is given) and\n"
    "prints its size tree, largest first.\n"
    "\n"
    "What is shown:\n"
    "  -d, --depth N       levels shown below each PATH (default 1; 0 shows PATH only)\n"
    "  -n, --top N         entries shown per folder, largest first (default 10; 0 = all);\n"
    "                      the rest are summed up in one \"(N more)\" line\n"
    "  -b, --bytes         print sizes as exact byte counts\n"
    "      --si            print sizes in powers of 1000 (kB, MB, ...) instead of 1024\n"
    "                      (KiB, MiB, ...); of -b and --si the last one given counts\n"
    "  -a, --allocated     show disk usage, the space allocated (the default)\n"
    "      --apparent-size show apparent sizes, the items' lengths, as du -b does;\n"
    "                      of -a and --apparent-size the last one given counts\n"
    "\n"
    "What is measured: as du -x and ncdu -x count. Each inode counts once, every\n"
    "hard link is still shown; empty files and folders are shown; folders count\n"
    "their own size; what cannot be read but can be examined is measured; other\n"
    "file systems and folders met again (bind mounts, loops) are shown, not entered.\n"
    "\"tarvo -t -b PATH\" prints du -sx -B1's total, with --apparent-size du -sxb's.\n"
    "  -t, --total-only    measure the whole tree but keep only each PATH's total\n"
    "      --classic-rules count as the library's calculateFolderSizes does instead:\n"
    "                      each hard link in full, no empty files, unreadable items\n"
    "                      as empty ones, apparent sizes unless -a\n"
    "  -D, --dir-sizes     with --classic-rules, add each folder's own entry size\n"
    "  -j, --threads N     walk with N threads (default: the library's choice)\n"
    "      --task-walk     walk with a task thread per folder near the top of the tree,\n"
    "                      as calculateFolderSizes does (implies --classic-rules);\n"
    "                      by default a fixed set of threads (one per hardware thread)\n"
    "                      shares the folders at every depth. Both give the same tree.\n"
    "\n"
    "Export:\n"
    "  -o, --output FILE   write the whole tree to FILE in ncdu's JSON export format\n"
    "                      (\"ncdu -f FILE\" browses it) instead of printing it;\n"
    "                      \"-\" writes to standard output. Takes exactly one PATH.\n"
    "                      Items carry \"asize\" and \"dsize\", hard links \"ino\", folders\n"
    "                      that could not be read \"read_error\"; other file systems\n"
    "                      are \"excluded\". A FILE is written through a temporary file\n"
    "                      beside it, renamed into place: whole or not at all.\n"
    "                      -d and -n do not apply.\n"
    "      --report FILE   write an HTML treemap report of the tree to FILE instead:\n"
    "                      one file that opens in a browser and loads nothing else.\n"
    "                      Click a folder to zoom in; hover an item for its facts.\n"
    "                      Takes exactly one PATH; written as -o FILE is.\n"
    "      --merge-below PERCENT\n"
    "                      in the report, merge the items under PERCENT of their\n"
    "                      folder into one tile (default 0.1); past 200 items per\n"
    "                      folder and 40000 tiles in all the smallest are merged too\n"
    "\n"
    "  -h, --help          show this help\n"
    "      --version       show the version\n"
    "\n"
    "On a terminal, a spinner with the elapsed time, and the items and bytes found so\n"
    "far (not with --task-walk), runs on stderr while a scan runs.\n"
    "Ctrl-C (or SIGTERM) ends tarvo at once, also while its output cannot be written.\n"
    "Names are shown with control characters and invalid UTF-8 bytes as \\xNN.\n"
    "\n"
    "Exit status:\n"
    "  0    every PATH was measured and shown\n"
    "  1    a PATH is missing, something in it could not be read or measured (what\n"
    "       could be is still shown), or the output could not be written\n"
    "  2    bad command line\n"
    "  130  cancelled by Ctrl-C (or SIGTERM)\n";

namespace {

// Long-only options.
constexpr int kSiOption = 1000;
// From 1000 up these values lie beyond every character code, so none can be mistaken for a short
// option's letter or for getopt's own ':' and '?'. They must stay distinct, as both the switch and
// longName tell options apart by them.
constexpr int kTaskWalkOption = 1001;
constexpr int kApparentSizeOption = 1002;
constexpr int kClassicRulesOption = 1003;
constexpr int kReportOption = 1004;
constexpr int kMergeBelowOption = 1005;
constexpr int kVersionOption = 1006;

// The most walking threads the library uses; more count as this many.
constexpr int kMostThreads = 256;

// With a null flag field getopt_long returns the last field, so a long option that ends in a
// letter here shares that letter's case in the switch. An option that takes a value needs
// required_argument here and, if it has a letter, a ':' after it in kShortOptions. The all-null
// row ends the table. Unambiguous beginnings are accepted too (--dep for --depth), so a new name
// can make an abbreviation ambiguous.
constexpr option kLongOptions[] = {
    {"depth", required_argument, nullptr, 'd'},
    {"top", required_argument, nullptr, 'n'},
    {"bytes", no_argument, nullptr, 'b'},
    {"si", no_argument, nullptr, kSiOption},
    {"allocated", no_argument, nullptr, 'a'},
    {"apparent-size", no_argument, nullptr, kApparentSizeOption},
    {"classic-rules", no_argument, nullptr, kClassicRulesOption},
    {"dir-sizes", no_argument, nullptr, 'D'},
    {"total-only", no_argument, nullptr, 't'},
    {"task-walk", no_argument, nullptr, kTaskWalkOption},
    {"threads", required_argument, nullptr, 'j'},
    {"output", required_argument, nullptr, 'o'},
    {"report", required_argument, nullptr, kReportOption},
    {"merge-below", required_argument, nullptr, kMergeBelowOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes getopt answer ':' for a missing value, and "+" is left out on purpose:
// options may follow the PATHs, as with du.
constexpr char kShortOptions[] = ":d:n:baDto:j:h";

// Stores a percentage as a share: "2.5" gives 0.025. The whole text must be used up, so "5%"
// fails. The range test is a negated "inside" test so that "nan", which from_chars accepts and
// which fails both comparisons, is refused as well. On failure share is untouched.
bool parsePercent(std::string_view text, double& share) {
    double percent = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
    if (error != std::errc() || end != text.data() + text.size() || !(percent >= 0 && percent <= 100)) return false;
    share = percent / 100;
    return true;
}

// A whole number from lowest to highest.
bool parseCount(std::string_view text, int lowest, int highest, int& value) {
    // from_chars skips no spaces, takes no '+', and reports overflow as an error rather than
    // wrapping; an empty text fails too. A number outside the range has already been written to
    // value when the answer is false, so callers must not use value then.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= lowest && value <= highest;
}

std::string wholeNumberProblem(const std::string& option, int lowest, int highest, const char* given) {
    return option + " needs a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
           ", not '" + given + "'";
}

// Gives the long spelling of an option for messages: 'j' becomes "--threads". The last row's null
// name is skipped, since building a string from it would be undefined behaviour; a value found in
// no row is shown as a short option.
std::string longName(int value) {
    for (const option& entry : kLongOptions) {
        if (entry.name != nullptr && entry.val == value) return std::string("--") + entry.name;
    }
    return std::string("-") + char(value);
}

// The outcome is left at its initial value, error, so setting the message is enough.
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
                // Both counts start at 0, so "-n -1" is refused: getopt passes "-1" on as the
                // value, and parseCount finds it below lowest.
                if (!parseCount(optarg, 0, INT_MAX, option == 'd' ? options.depth : options.top)) {
                    return failure(wholeNumberProblem(option == 'd' ? "--depth" : "--top", 0, INT_MAX, optarg));
                }
                break;
            case 'j': {
                int threads = 0;
                // 0 is refused although it stands for the library's choice in Options; leaving the
                // option out is how to ask for that.
                if (!parseCount(optarg, 1, kMostThreads, threads)) {
                    return failure(wholeNumberProblem("--threads", 1, kMostThreads, optarg));
                }
                options.threads = static_cast<unsigned>(threads);
                break;
            }
            case 'b':
                options.sizeStyle = SizeStyle::bytes;
                break;
            case kSiOption:
                options.sizeStyle = SizeStyle::si;
                break;
            case 'a':
                options.sizeChoice = Options::SizeChoice::diskUsage;
                break;
            case kApparentSizeOption:
                options.sizeChoice = Options::SizeChoice::apparent;
                break;
            case kClassicRulesOption:
                options.classicRules = true;
                break;
            case 'D':
                options.countDirectorySize = true;
                break;
            case 't':
                options.totalOnly = true;
                break;
            case kTaskWalkOption:
                // classicRules stays as it is; diskUsageRules tests both fields, which is how this
                // option implies the classic rules.
                options.taskWalk = true;
                break;
            case 'o':
                // "--output=" passes an empty value, which getopt counts as given, so it is caught
                // here.
                if (*optarg == '\0') return failure("--output needs a FILE name, or - for stdout");
                options.exportPath = optarg;
                break;
            case kReportOption:
                if (*optarg == '\0') return failure("--report needs a FILE name, or - for stdout");
                options.reportPath = optarg;
                break;
            case kMergeBelowOption:
                if (!parsePercent(optarg, options.reportMergeBelow)) {
                    return failure(std::string("--merge-below needs a percentage from 0 to 100, not '") + optarg + "'");
                }
                break;
            case 'h':
                result.outcome = CommandLine::Outcome::help;
                result.message = kUsage;
                // Returns at once, so options after -h are not examined: "-h --bogus" shows the
                // help, while "--bogus -h" is an error.
                return result;
            case kVersionOption:
                result.outcome = CommandLine::Outcome::help;
                result.message = std::string("tarvo ") + BRISEL_VERSION + "\n";
                return result;
            case ':':
                // optopt holds the option's value from the table, so a trailing "-j" is reported
                // as --threads.
                return failure("option " + longName(optopt) + " needs a value");
            default: {
                // optopt names a bad short option; for a bad long one it is 0 and the option
                // is the element just passed.
                const std::string shown = optopt != 0 ? std::string("-") + char(optopt) : std::string(argv[optind - 1]);
                return failure("unknown option '" + shown + "'");
            }
        }
    }
    // getopt_long has moved the arguments that are not options to the end of argv, keeping their
    // order, so "a -b c" leaves a and c from optind on.
    for (int i = optind; i < argc; ++i) options.paths.emplace_back(argv[i]);
    // As du and ncdu do.
    if (options.paths.empty()) options.paths.emplace_back(".");
    // The default "." is already in place, so giving no PATH counts as one here.
    if (options.exportPath && options.paths.size() > 1) {
        return failure("--output takes exactly one PATH");
    }
    if (options.reportPath) {
        if (options.exportPath) return failure("--report and --output cannot be given together");
        if (options.paths.size() > 1) return failure("--report takes exactly one PATH");
        // The report shows both sizes and the whole tree.
        if (options.totalOnly || !options.diskUsageRules()) {
            return failure("--report does not go with --total-only, --classic-rules or --task-walk");
        }
    }
    result.outcome = CommandLine::Outcome::run;
    return result;
}
