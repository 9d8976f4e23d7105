// tarvo: scans a path through the library's C interface and prints its size tree.

#include <cstdio>
#include <string>

#include "options.h"
#include "scan_interrupt.h"
#include "tarvo.h"
#include "tree_printer.h"

namespace {

constexpr int kExitCancelled = 130;

}  // namespace

int main(int argc, char** argv) {
    std::string message;
    bool helpRequested = false;
    std::optional<Options> options = parseOptions(argc, argv, message, helpRequested);
    if (!options) {
        std::fputs(message.c_str(), helpRequested ? stdout : stderr);
        if (!helpRequested) std::fputc('\n', stderr);
        return helpRequested ? 0 : 2;
    }

    CancellationToken* token = createCancellationToken();
    FolderSizeResult* result = nullptr;
    {
        ScanInterrupt interrupt(token);
        result = calculateFolderSizes(options->path.c_str(), options->totalOnly,
                                      options->useAllocatedSize, options->countDirectorySize,
                                      token);
    }

    int status = 0;
    if (isTokenCancelled(token)) {
        std::fputs("tarvo: cancelled\n", stderr);
        status = kExitCancelled;
    } else if (result == nullptr) {
        // The library has said why on stderr, where it could tell.
        status = 1;
    } else {
        FileNodeHandle* root = getResultRootNode(result);
        printTree(stdout, root, TreeView{options->depth, options->top, options->bytes});
        releaseFileNode(root);
    }
    releaseResult(result);
    releaseCancellationToken(token);
    return status;
}
