/*
 * Turns the words of the command line into options to run with or a text to print. The loop fills
 * the options inside the result as it meets them, so a later option overrides an earlier one. A
 * bad option or too many PATHs leaves through failure(), whose new result drops what was gathered;
 * help and version return at once. The outcome becomes run at the very end, after the words left
 * over are checked. getopt keeps its position in global variables, so two parses must not overlap.
 */
#include "command_line.h"

#include <getopt.h>

#include "brisel_version.h"

// The header's extern declaration, seen first, gives this external linkage; a const at namespace
// scope would otherwise stay private to this file.
const char* const kBrowserUsage =
    "NAME\n"
    "    brisel - browse what takes the space under a folder, and move it to the Trash\n"
    "\n"
    "SYNOPSIS\n"
    "    brisel [-a | --apparent-size] [--si] [PATH]\n"
    "    brisel [-a | --apparent-size] [--si] -f FILE\n"
    "\n"
    "DESCRIPTION\n"
    "    Scans PATH (the current folder by default) as du -x and ncdu -x count,\n"
    "    then shows its items, largest first, with their sizes and their share of\n"
    "    the folder. The keys are ncdu's. What you no longer need can be moved to\n"
    "    the Trash, from where the desktop can put it back (the space comes back\n"
    "    when the Trash is emptied), or deleted for good; an item you cannot move\n"
    "    yourself is moved with administrator rights, through brisel-helper-client,\n"
    "    when you agree. While the scan runs, the folder being read and the items,\n"
    "    bytes and errors found so far are shown; Esc or Ctrl-C cancels it, q quits.\n"
    "\n"
    "OPTIONS\n"
    "    -a, --allocated     show disk usage, the space allocated (the default)\n"
    "        --apparent-size\n"
    "                        show apparent sizes, the items' lengths, as du -b;\n"
    "                        of -a and --apparent-size the last one counts; the\n"
    "                        key a switches at any time\n"
    "    -f, --file FILE     browse an ncdu JSON export (written by tarvo -o or\n"
    "                        ncdu -o) instead of scanning; nothing can be moved,\n"
    "                        deleted or scanned again then. Exports come from\n"
    "                        elsewhere: sizes that are not whole numbers or add\n"
    "                        up past 2^64 bytes are refused\n"
    "        --si            sizes in powers of 1000 (kB, MB, ...) instead of 1024\n"
    "                        (KiB, MiB, ...)\n"
    "        --helper-client PROGRAM\n"
    "                        the client that moves an item with administrator\n"
    "                        rights (default: brisel-helper-client on PATH)\n"
    "    -D, --dir-sizes     accepted for old scripts: folders always count their\n"
    "                        own size\n"
    "    -h, --help          show this help\n"
    "        --version       show the version\n"
    "\n"
    "KEYS\n"
    "    ? lists every key. Those of ncdu: Up/Down/j/k, Enter/Right/l, Left/h/<,\n"
    "    s n C M (sort by size, name, items, time; again: reverse), t (folders\n"
    "    first), a (apparent size or disk usage), c (item counts), m (times),\n"
    "    e (hidden items), g (graph), i (info), r (scan this folder again),\n"
    "    b (a shell here), d (to the Trash), q (quit), Ctrl-Z (suspend). And:\n"
    "    space (mark; marks last across folders), U (unmark all), D (delete for\n"
    "    good, after typing yes), E (the errors of the scan), w (write an HTML\n"
    "    treemap report of this folder into the working folder).\n"
    "\n"
    "FLAGS\n"
    "    ! could not be read   . error below   > other file system (not scanned)\n"
    "    < met before (bind mount)   H hard link   @ link or special file\n"
    "    e empty folder\n"
    "\n"
    "THE TRASH\n"
    "    An item goes into the Trash of the file system it lies on: the home Trash\n"
    "    ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash) for items on the\n"
    "    home's file system, else .Trash-UID at the top of the item's file system,\n"
    "    with an info file saying where it came from. A taken name gets a number.\n"
    "\n"
    "EXIT STATUS\n"
    "    0    quit normally\n"
    "    1    PATH is missing or could not be measured, or FILE could not be read\n"
    "    2    bad command line, or not run on a terminal\n"
    "    130  the scan was cancelled (Esc, Ctrl-C or SIGTERM)\n";

namespace {

// getopt_long answers short and long options through the same int, so these start above the range
// of a char: 1000 can never equal 'a' or '?' in the switch.
constexpr int kSiOption = 1000;  // long-only options
constexpr int kHelperClientOption = 1001;
constexpr int kApparentSizeOption = 1002;
constexpr int kVersionOption = 1003;

// A null third field makes getopt_long return the fourth, so --file and -f reach the same case. An
// entry with a letter must agree with the short option string on whether it takes a value. The row
// of zeros ends the table.
constexpr option kLongOptions[] = {
    {"allocated", no_argument, nullptr, 'a'},
    {"apparent-size", no_argument, nullptr, kApparentSizeOption},
    {"dir-sizes", no_argument, nullptr, 'D'},
    {"file", required_argument, nullptr, 'f'},
    {"si", no_argument, nullptr, kSiOption},
    {"helper-client", required_argument, nullptr, kHelperClientOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

BrowserCommandLine failure(const std::string& message) {
    BrowserCommandLine result;
    result.message = "brisel: " + message + " (see brisel --help)";
    return result;
}

}  // namespace

BrowserCommandLine parseBrowserCommandLine(int argc, char** argv) {
    BrowserCommandLine result;
    BrowserOptions& options = result.options;
    // glibc takes 0 as an order to start afresh, forgetting an earlier parse. With opterr 0 it
    // prints nothing itself; errors travel in the message.
    optind = 0;
    opterr = 0;
    for (;;) {
        // The leading colon makes a missing value come back as ':' instead of '?', so it gets its
        // own message. glibc moves operands behind the options, so "brisel /tmp --si" works too,
        // unless POSIXLY_CORRECT is set.
        const int option = getopt_long(argc, argv, ":aDf:h", kLongOptions, nullptr);
        if (option == -1) break;
        switch (option) {
            case 'a':
                options.diskUsage = true;
                break;
            case kApparentSizeOption:
                options.diskUsage = false;
                break;
            case 'D':
                break;  // folders always count their own size now; kept for old scripts
            case 'f':
                // getopt accepts an empty value, as in "--file=". Without this check exportFile
                // would be set and hold an empty name.
                if (*optarg == '\0') return failure("--file needs a FILE name");
                options.exportFile = optarg;
                break;
            case kSiOption:
                options.sizeStyle = SizeStyle::si;
                break;
            case kHelperClientOption:
                if (*optarg == '\0') return failure("--helper-client needs a PROGRAM");
                options.helperClient = optarg;
                break;
            case 'h':
                result.outcome = BrowserCommandLine::Outcome::help;
                result.message = kBrowserUsage;
                // Words after -h are not looked at and PATHs are not counted, but an unknown
                // option before it has already ended the parse.
                return result;
            case kVersionOption:
                result.outcome = BrowserCommandLine::Outcome::help;
                result.message = std::string("brisel ") + BRISEL_VERSION + "\n";
                return result;
            case ':':
                return failure(std::string("option ") + argv[optind - 1] + " needs a value");
            default: {
                // In "-za" the refused z is not the word's last letter, so optind has not moved on
                // and argv[optind - 1] would be the word before; the letter comes from optopt. An
                // unknown long name leaves optopt 0 and has been stepped over.
                const std::string shown = optopt != 0 ? std::string("-") + char(optopt) : std::string(argv[optind - 1]);
                return failure("unknown option '" + shown + "'");
            }
        }
    }
    // optind now stands at the first operand. With none left, path keeps its default, the current
    // folder.
    const int left = argc - optind;
    if (left > 1) return failure("only one PATH can be browsed");
    if (left == 1 && options.exportFile) return failure("-f browses a FILE, not a PATH");
    if (left == 1) options.path = argv[optind];
    result.outcome = BrowserCommandLine::Outcome::run;
    return result;
}
