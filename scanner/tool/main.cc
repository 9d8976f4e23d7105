// tarvo: scans each PATH through the library's C interface (the pool walk, or with
// --task-walk the task walk) and prints its size tree, or writes it in ncdu's export format.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "huge_page_heap.h"
#include "ncdu_export.h"
#include "options.h"
#include "progress_spinner.h"
#include "scan_interrupt.h"
#include "tarvo.h"
#include "tree_printer.h"

namespace {

// Exit statuses, as --help lists them.
constexpr int kExitOk = 0;
constexpr int kExitPathFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWriteFailed = 3;
constexpr int kExitCancelled = 130;

// Where the export goes, opened before any scan so a bad FILE fails at once.
struct ExportTarget {
    std::string name;
    std::FILE* file = nullptr;
    bool isStdout = false;
};

bool openExport(const std::string& path, ExportTarget& target) {
    target.name = path;
    target.isStdout = path == "-";
    target.file = target.isStdout ? stdout : std::fopen(path.c_str(), "wb");
    return target.file != nullptr;
}

// The format wants the root's absolute path; it is made absolute without resolving links.
std::string absoluteRootName(const std::string& path) {
    std::error_code error;
    std::string name = std::filesystem::absolute(path, error).string();
    if (error) name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

void reportWriteFailure(const std::string& name, int error) {
    std::fprintf(stderr, "tarvo: cannot write %s: %s\n", name.c_str(),
                 error != 0 ? std::strerror(error) : "write error");
}

// The last PATH's tree, whose memory is left for the process's exit to take back at once:
// freeing a large tree node by node costs about 5% of its scan. Held here, it stays
// reachable, so leak checkers do not count it.
FolderSizeResult* resultLeftForExit = nullptr;

// Scans and shows one PATH; answers its exit status.
int scanOne(const std::string& path, const Options& options, CancellationToken* token,
            ExportTarget* exportTarget, bool isLastPath) {
    // Asking first gives the system's own reason ("Permission denied", ...) for a path that
    // cannot be scanned, and keeps it to one line.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        std::fprintf(stderr, "tarvo: %s: %s\n", path.c_str(), std::strerror(errno));
        return kExitPathFailed;
    }

    FolderSizeResult* result = nullptr;
    if (options.taskWalk) {
        ProgressSpinner spinner(STDERR_FILENO);
        result = calculateFolderSizes(path.c_str(), options.totalOnly, options.useAllocatedSize,
                                      options.countDirectorySize, token);
    } else {
        ScanProgress* progress = createScanProgress();  // null: the spinner shows time only
        {
            ProgressSpinner spinner(STDERR_FILENO, progress, options.sizeStyle);
            const FolderSizeOptions scanOptions{sizeof(FolderSizeOptions), options.totalOnly,
                                                options.useAllocatedSize,
                                                options.countDirectorySize, 0, progress};
            result = calculateFolderSizesWithOptions(path.c_str(), &scanOptions, token);
        }
        releaseScanProgress(progress);
    }
    if (result == nullptr) {
        if (isTokenCancelled(token)) return kExitCancelled;
        std::fprintf(stderr, "tarvo: %s: could not be measured\n", path.c_str());
        return kExitPathFailed;
    }

    int exitStatus = kExitOk;
    FileNodeHandle* root = getResultRootNode(result);
    if (exportTarget != nullptr) {
        NcduExportSettings settings{absoluteRootName(path), options.useAllocatedSize,
                                    static_cast<std::int64_t>(std::time(nullptr))};
        errno = 0;
        switch (writeNcduExport(exportTarget->file, root, settings, token)) {
            case NcduExportOutcome::written: break;
            case NcduExportOutcome::cancelled: exitStatus = kExitCancelled; break;
            case NcduExportOutcome::writeFailed:
                reportWriteFailure(exportTarget->name, errno);
                exitStatus = kExitWriteFailed;
                break;
        }
    } else {
        printTree(stdout, root, TreeView{options.depth, options.top, options.sizeStyle});
        std::fflush(stdout);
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
int scanAll(const Options& options, CancellationToken* token, ExportTarget* exportTarget) {
    int exitStatus = kExitOk;
    for (const std::string& path : options.paths) {
        const bool isLastPath = &path == &options.paths.back();
        const int pathStatus = scanOne(path, options, token, exportTarget, isLastPath);
        if (pathStatus == kExitCancelled) return pathStatus;
        if (pathStatus > exitStatus) exitStatus = pathStatus;
    }
    return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    restartWithHugePageHeap(argv);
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

    ExportTarget exportTarget;
    if (options.exportPath && !openExport(*options.exportPath, exportTarget)) {
        reportWriteFailure(*options.exportPath, errno);
        return kExitWriteFailed;
    }

    CancellationToken* token = createCancellationToken();
    int exitStatus = kExitOk;
    {
        // Lives over the whole run, so Ctrl-C at any point ends the same way. A signal still
        // pending when it ends has cancelled the token by then.
        ScanInterrupt interrupt(token);
        exitStatus = scanAll(options, token, options.exportPath ? &exportTarget : nullptr);
    }
    if (exportTarget.file != nullptr && !exportTarget.isStdout &&
        std::fclose(exportTarget.file) != 0 && exitStatus == kExitOk) {
        reportWriteFailure(exportTarget.name, errno);
        exitStatus = kExitWriteFailed;
    }
    if (isTokenCancelled(token)) {
        std::fputs("tarvo: cancelled\n", stderr);
        exitStatus = kExitCancelled;
    }
    releaseCancellationToken(token);
    return exitStatus;
}
