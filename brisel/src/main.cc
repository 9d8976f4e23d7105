// brisel: scans a folder through tarvo's C interface (or reads an ncdu export) and lets the
// user browse its size tree and move what takes the space to the Trash.

#include <curses.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "browser.h"
#include "command_line.h"
#include "ncdu_import.h"
#include "scan_errors.h"
#include "scan_screen.h"
#include "scanned_tree.h"
#include "size_tree.h"
#include "terminal_session.h"

namespace {

// Exit statuses, as --help lists them.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

// The root is shown and trashed by its absolute path; links in it are kept as given.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    std::string name = std::filesystem::absolute(path, error).lexically_normal().string();
    if (error) name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

// One line on stderr; names from elsewhere in it are escaped whole (a NUL does not end it).
void complain(const std::string& text) {
    const std::string line = "brisel: " + displayText(text, false).text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The lines of scans that ended the run, escaped for the terminal; none when they went to
// stderr as they came.
void writeOut(const ScanErrors& errors, bool utf8Terminal) {
    if (errors.echoed()) return;
    for (const std::string& line : errors.lines()) {
        // The scanner escapes names itself: still, nothing raw.
        const std::string shown = displayText(line, utf8Terminal, false).text + "\n";
        std::fwrite(shown.data(), 1, shown.size(), stderr);
    }
}

int browse(const BrowserOptions& options, bool utf8Terminal) {
    SizeTree tree;
    // Kept for the E list and the counts; on the terminal they would scribble over the screen.
    ScanErrors errors(::isatty(STDERR_FILENO) != 1);
    BrowserSettings settings;
    settings.scan.errors = &errors;
    settings.sizeStyle = options.sizeStyle;
    settings.diskUsage = options.diskUsage;
    settings.scan.useAllocatedSize = options.diskUsage;
    settings.helperClient = options.helperClient;
    settings.utf8Terminal = utf8Terminal;

    if (options.exportFile) {
        const NcduImport imported =
            importNcduExport(*options.exportFile, {!options.diskUsage, options.countDirectorySize}, tree);
        if (imported.top == kNoNode) {
            complain(imported.errorText);
            return kExitFailed;
        }
        settings.fromExport = true;
        TerminalSession terminal;
        Browser(tree, settings).run();
        return kExitOk;
    }

    std::string root = absolutePath(options.path);
    struct stat status {};
    if (::lstat(root.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // The scanner measures a link as a link; the user means the folder it leads to.
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(root, error);
        if (!error) root = target.string();
    }
    if (::stat(root.c_str(), &status) != 0) {
        complain(options.path + ": " + std::strerror(errno));
        return kExitFailed;
    }
    if (!S_ISDIR(status.st_mode)) {
        complain(options.path + ": not a folder");
        return kExitFailed;
    }
    int exitStatus = kExitOk;
    {
        TerminalSession terminal;
        BrowserView helpView(tree, settings.sizeStyle, utf8Terminal);
        ScanScreenHooks hooks;
        hooks.drawBehind = [] { erase(); };
        hooks.errorsSoFar = [&errors] { return errors.count(); };
        hooks.showHelp = [&helpView] { helpView.scrollingList("brisel keys", Browser::helpLines(), [] { erase(); }); };
        ScanOnScreen scan =
            scanOnScreen(root, displayText(root, utf8Terminal), settings.scan, settings.sizeStyle, hooks, true);
        if (scan.quit) {
            exitStatus = kExitOk;
        } else if (scan.result == nullptr) {
            exitStatus = scan.cancelled ? kExitCancelled : kExitFailed;
        } else {
            const NodeId top = attachScannedTree(scan.result, root, tree);
            releaseResult(scan.result);
            if (top == kNoNode || !tree.node(top).isDirectory) {
                exitStatus = kExitFailed;
            } else {
                Browser(tree, settings).run(scan.pendingKeys);
            }
        }
    }
    // Why a scan failed is in its diagnostic lines; after browsing they were on offer (E).
    if (exitStatus == kExitFailed) writeOut(errors, utf8Terminal);
    if (exitStatus == kExitCancelled) std::fputs("brisel: cancelled\n", stderr);
    if (exitStatus == kExitFailed) complain(options.path + ": could not be measured");
    return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const BrowserCommandLine commandLine = parseBrowserCommandLine(argc, argv);
    if (commandLine.outcome == BrowserCommandLine::Outcome::help) {
        std::fputs(commandLine.message.c_str(), stdout);
        return kExitOk;
    }
    if (commandLine.outcome == BrowserCommandLine::Outcome::error) {
        std::fprintf(stderr, "%s\n", commandLine.message.c_str());
        return kExitUsage;
    }
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) {
        std::fputs("brisel: needs a terminal (standard input and output)\n", stderr);
        return kExitUsage;
    }
    const bool utf8Terminal = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    return browse(commandLine.options, utf8Terminal);
}
