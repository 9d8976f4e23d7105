// tarvo: scans each PATH through the library's C interface (the pool walk, or with
// --task-walk the task walk) and prints its size tree, or writes it in ncdu's export format
// or as an HTML treemap report.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "export_file.h"
#include "ncdu_export.h"
#include "options.h"
#include "progress_spinner.h"
#include "report_writer.h"
#include "scan_interrupt.h"
#include "tarvo.h"
#include "terminal_text.h"
#include "tree_printer.h"

namespace {

// Exit statuses, as --help lists them.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a PATH, or something in it, or the output failed
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

// The format wants the root's absolute path; it is made absolute without resolving links.
std::string absoluteRootName(const std::string& path) {
    std::error_code error;
    std::string name = std::filesystem::absolute(path, error).string();
    if (error) name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

// Names reach the terminal escaped, as the browser shows them.
std::string shown(const std::string& name) { return escapedForTerminal(name); }

void reportWriteFailure(const std::string& name, int error) {
    std::fprintf(stderr, "tarvo: cannot write %s: %s\n", shown(name).c_str(),
                 error != 0 ? std::strerror(error) : "write error");
}

// Whether a disk-usage scan met anything it could not read or measure below root.
bool metErrors(const FileNodeHandle* root) {
    FileNodeFacts facts{};
    facts.size = sizeof facts;
    if (!getNodeFacts(root, &facts)) return false;
    return (facts.flags & (TARVO_NODE_UNREADABLE_FOLDER | TARVO_NODE_NOT_EXAMINED | TARVO_NODE_ERROR_BELOW)) != 0;
}

// The last PATH's tree, whose memory is left for the process's exit to take back at once:
// freeing a large tree node by node costs a share of its scan (bench/README.md). Held here,
// it stays reachable, so leak checkers do not count it.
FolderSizeResult* resultLeftForExit = nullptr;

// Puts a written export in place, or drops what was written of it; answers the exit status
// that follows from exitStatus. errno holds the cause of a failed write.
int finishExport(ExportFile& file, ExportOutcome outcome, int exitStatus) {
    switch (outcome) {
        case ExportOutcome::written:
            if (const int error = file.commit(); error != 0) {
                reportWriteFailure(file.name(), error);
                return kExitFailed;
            }
            return exitStatus;
        case ExportOutcome::cancelled:
            file.discard();
            return kExitCancelled;
        case ExportOutcome::writeFailed:
            reportWriteFailure(file.name(), errno != 0 ? errno : EIO);
            file.discard();
            return kExitFailed;
    }
    return kExitFailed;
}

// Scans and shows one PATH; answers its exit status.
int scanOne(const std::string& path, const Options& options, CancellationToken* token, ExportFile* exportFile,
            bool isLastPath) {
    // Asking first gives the system's own reason ("Permission denied", ...) for a path that
    // cannot be scanned, and keeps it to one line. Under du's rules a link is measured itself.
    struct stat status {};
    const int found = options.diskUsageRules() ? ::lstat(path.c_str(), &status) : ::stat(path.c_str(), &status);
    if (found != 0) {
        std::fprintf(stderr, "tarvo: %s: %s\n", shown(path).c_str(), std::strerror(errno));
        return kExitFailed;
    }

    FolderSizeResult* result = nullptr;
    if (options.taskWalk) {
        ProgressSpinner spinner(STDERR_FILENO);
        result = calculateFolderSizes(path.c_str(), options.totalOnly, options.useAllocatedSize(),
                                      options.countDirectorySize, token);
    } else {
        ScanProgress* progress = createScanProgress();  // null: the spinner shows time only
        {
            ProgressSpinner spinner(STDERR_FILENO, progress, options.sizeStyle);
            FolderSizeOptions scanOptions{};
            scanOptions.size = sizeof scanOptions;
            scanOptions.totalOnly = options.totalOnly;
            scanOptions.useAllocatedSize = options.useAllocatedSize();
            scanOptions.countDirectorySize = options.countDirectorySize;
            scanOptions.threadCount = options.threads;
            scanOptions.progress = progress;
            scanOptions.diskUsageRules = options.diskUsageRules();
            result = calculateFolderSizesWithOptions(path.c_str(), &scanOptions, token);
        }
        releaseScanProgress(progress);
    }
    if (result == nullptr) {
        if (isTokenCancelled(token)) return kExitCancelled;
        std::fprintf(stderr, "tarvo: %s: could not be measured\n", shown(path).c_str());
        return kExitFailed;
    }

    FileNodeHandle* root = getResultRootNode(result);
    int exitStatus = metErrors(root) ? kExitFailed : kExitOk;
    if (exportFile != nullptr && options.reportPath) {
        ReportSettings settings{absoluteRootName(path), !options.useAllocatedSize(), {}, {}};
        settings.limits.minShare = options.reportMergeBelow;
        settings.facts = scanFactsNow(settings.limits);
        errno = 0;
        exitStatus = finishExport(*exportFile, writeReport(exportFile->stream(), root, settings, token), exitStatus);
    } else if (exportFile != nullptr) {
        NcduExportSettings settings{absoluteRootName(path), options.useAllocatedSize(),
                                    static_cast<std::int64_t>(std::time(nullptr))};
        errno = 0;
        exitStatus =
            finishExport(*exportFile, writeNcduExport(exportFile->stream(), root, settings, token), exitStatus);
    } else {
        printTree(stdout, root, TreeView{options.depth, options.top, options.sizeStyle});
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            reportWriteFailure("standard output", errno);
            std::clearerr(stdout);
            exitStatus = kExitFailed;
        }
    }
    releaseFileNode(root);
    if (isLastPath) {
        resultLeftForExit = result;
    } else {
        releaseResult(result);
    }
    return exitStatus;
}

// Runs every PATH in turn; the worst status wins, and cancellation stops the run.
int scanAll(const Options& options, CancellationToken* token, ExportFile* exportFile) {
    int exitStatus = kExitOk;
    for (const std::string& path : options.paths) {
        const bool isLastPath = &path == &options.paths.back();
        const int pathStatus = scanOne(path, options, token, exportFile, isLastPath);
        if (pathStatus == kExitCancelled) return pathStatus;
        if (pathStatus > exitStatus) exitStatus = pathStatus;
    }
    return exitStatus;
}

// The end of a run cut short by a signal while the main thread is blocked (in a write nobody
// takes): no partial export stays, one line is written, and the process ends at once. Only
// calls that are safe at any moment.
[[noreturn]] void endAtOnce(const char* temporaryExport) {
    if (temporaryExport != nullptr) ::unlink(temporaryExport);
    static constexpr char kClearLine[] = "\r\x1b[K";
    static constexpr char kLine[] = "tarvo: cancelled\n";
    if (::isatty(STDERR_FILENO)) (void)!::write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
    (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    ::_exit(kExitCancelled);
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.outcome == CommandLine::Outcome::help) {
        std::fputs(commandLine.message.c_str(), stdout);
        return kExitOk;
    }
    if (commandLine.outcome == CommandLine::Outcome::error) {
        std::fprintf(stderr, "%s\n", commandLine.message.c_str());
        return kExitUsage;
    }
    const Options& options = commandLine.options;

    ExportFile exportFile;
    const std::optional<std::string>& outputPath = options.reportPath ? options.reportPath : options.exportPath;
    if (outputPath) {
        if (const int error = exportFile.open(*outputPath); error != 0) {
            reportWriteFailure(*outputPath, error);
            return kExitFailed;
        }
    }
    // Kept apart, as the signal's last cleanup reads it from another thread.
    const std::string temporaryExport = exportFile.temporaryName();

    CancellationToken* token = createCancellationToken();
    int exitStatus = kExitOk;
    {
        // Lives over the whole run, so Ctrl-C at any point ends the same way. A signal still
        // pending when it ends has cancelled the token by then.
        ScanInterrupt interrupt(
            token, [&temporaryExport] { endAtOnce(temporaryExport.empty() ? nullptr : temporaryExport.c_str()); });
        exitStatus = scanAll(options, token, outputPath ? &exportFile : nullptr);
    }
    // A signal that came after the export was put in place is too late to cancel it: the run
    // stands, so exit status 130 always means the earlier export is untouched.
    if (isTokenCancelled(token) && !exportFile.committed()) {
        exportFile.discard();
        std::fputs("tarvo: cancelled\n", stderr);
        exitStatus = kExitCancelled;
    }
    releaseCancellationToken(token);
    return exitStatus;
}
