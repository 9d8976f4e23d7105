#include "command_line.h"

#include <getopt.h>

const char* const kBrowserUsage =
    "NAME\n"
    "    brisel - browse what takes the space under a folder, and move it to the Trash\n"
    "\n"
    "SYNOPSIS\n"
    "    brisel [-a] [-D] [--si] [PATH]\n"
    "    brisel [-a] [-D] [--si] -f FILE\n"
    "\n"
    "DESCRIPTION\n"
    "    Scans PATH (the current folder by default), then shows its items, largest\n"
    "    first, with their sizes and their share of the folder. Folders open and\n"
    "    close as in ncdu. What you no longer need can be moved to the Trash, from\n"
    "    where the desktop can put it back; an item that is not yours is moved with\n"
    "    administrator rights, through brisel-helper-client, when you agree.\n"
    "    While the scan runs, the items and bytes found so far are shown; Esc or\n"
    "    Ctrl-C cancels it.\n"
    "\n"
    "OPTIONS\n"
    "    -a, --allocated     count space allocated on disk instead of logical sizes\n"
    "    -D, --dir-sizes     add each folder's own entry size to its total\n"
    "    -f, --file FILE     browse an ncdu JSON export (written by tarvo -o or\n"
    "                        ncdu -o) instead of scanning; items cannot be moved\n"
    "                        to the Trash or scanned again then. With -a its\n"
    "                        \"dsize\" values are read, else \"asize\"\n"
    "        --si            sizes in powers of 1000 (kB, MB, ...) instead of 1024\n"
    "                        (KiB, MiB, ...)\n"
    "        --helper-client PROGRAM\n"
    "                        the client that moves an item with administrator\n"
    "                        rights (default: brisel-helper-client on PATH)\n"
    "    -h, --help          show this help\n"
    "\n"
    "KEYS\n"
    "    Up, Down, k, j      move the selection; PgUp, PgDn, Home, End too\n"
    "    Enter, Right, l     open the selected folder\n"
    "    Left, h, Backspace  go up to the parent folder\n"
    "    s                   sort by size (again: reverse)\n"
    "    n                   sort by name (again: reverse)\n"
    "    g                   show the percentage, the bar, or both\n"
    "    i                   the selected item's full path, size and kind\n"
    "    r                   scan the selected item again\n"
    "    space               mark or unmark the selected item\n"
    "    d                   move the selected item, or every marked one, to the\n"
    "                        Trash (asks first)\n"
    "    ?                   help\n"
    "    q                   quit\n"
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

constexpr int kSiOption = 1000;  // long-only options
constexpr int kHelperClientOption = 1001;

constexpr option kLongOptions[] = {
    {"allocated", no_argument, nullptr, 'a'},
    {"dir-sizes", no_argument, nullptr, 'D'},
    {"file", required_argument, nullptr, 'f'},
    {"si", no_argument, nullptr, kSiOption},
    {"helper-client", required_argument, nullptr, kHelperClientOption},
    {"help", no_argument, nullptr, 'h'},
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
    optind = 0;
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, ":aDf:h", kLongOptions, nullptr);
        if (option == -1) break;
        switch (option) {
            case 'a': options.useAllocatedSize = true; break;
            case 'D': options.countDirectorySize = true; break;
            case 'f':
                if (*optarg == '\0') return failure("--file needs a FILE name");
                options.exportFile = optarg;
                break;
            case kSiOption: options.sizeStyle = SizeStyle::si; break;
            case kHelperClientOption:
                if (*optarg == '\0') return failure("--helper-client needs a PROGRAM");
                options.helperClient = optarg;
                break;
            case 'h':
                result.outcome = BrowserCommandLine::Outcome::help;
                result.message = kBrowserUsage;
                return result;
            case ':': return failure(std::string("option ") + argv[optind - 1] + " needs a value");
            default: {
                const std::string shown = optopt != 0 ? std::string("-") + char(optopt)
                                                      : std::string(argv[optind - 1]);
                return failure("unknown option '" + shown + "'");
            }
        }
    }
    const int left = argc - optind;
    if (left > 1) return failure("only one PATH can be browsed");
    if (left == 1 && options.exportFile) return failure("-f browses a FILE, not a PATH");
    if (left == 1) options.path = argv[optind];
    result.outcome = BrowserCommandLine::Outcome::run;
    return result;
}
