// The plain functions the host calls. No error crosses this boundary: failures become null, 0
// or false, and every function accepts a null handle.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "../include/tarvo.h"
#include "diagnostics.h"
#include "file_node_handle.h"
#include "pool_walk/pool_walk.h"
#include "scan_progress.h"
#include "scanner.h"

#define TARVO_C_EXPORT extern "C" TARVO_EXPORT

namespace {

FileNodeHandle* newHandle(std::shared_ptr<FileNode> node) {
    return new (std::nothrow) FileNodeHandle{std::move(node)};
}

// A temporary reference for the duration of one read.
std::shared_ptr<FileNode> nodeOf(const FileNodeHandle* handle) {
    return handle != nullptr ? handle->node : nullptr;
}

// One scan of path by a fresh scanner; scanWith(scanner, path) runs it.
template <class ScanWith>
FolderSizeResult* scan(const char* path, int taskLimit, bool useAllocatedSize,
                       bool countDirectorySize, const ScanWith& scanWith) {
    try {
        if (path == nullptr || !std::filesystem::exists(path)) {
            writeDiagnosticLine(std::string("Error: path does not exist: ") +
                                (path != nullptr ? path : "null"));
            return nullptr;
        }
        Tarvo scanner(true, taskLimit, useAllocatedSize, countDirectorySize);
        FolderSizeResult result = scanWith(scanner, std::string(path));
        if (!result.rootNode) return nullptr;
        return new FolderSizeResult(std::move(result));
    } catch (const std::exception& error) {
        writeDiagnosticLine(std::string("Error calculating folder sizes: ") + error.what());
        return nullptr;
    }
}

}  // namespace

TARVO_C_EXPORT FolderSizeResult* calculateFolderSizes(const char* path, bool totalOnly,
                                                      bool useAllocatedSize,
                                                      bool countDirectorySize,
                                                      CancellationToken* token) {
    return scan(path, 0, useAllocatedSize, countDirectorySize,
                [&](Tarvo& scanner, const std::string& root) {
                    return scanner.calculateFolderSizes(root, totalOnly, token);
                });
}

TARVO_C_EXPORT FolderSizeResult* calculateFolderSizesWithOptions(const char* path,
                                                                 const FolderSizeOptions* options,
                                                                 CancellationToken* token) {
    FolderSizeOptions settings{sizeof(FolderSizeOptions), false, false, false, 0, nullptr};
    if (options != nullptr) {
        if (options->size < sizeof(FolderSizeOptions)) {
            writeDiagnosticLine("Error calculating folder sizes: options of " +
                                std::to_string(options->size) + " bytes, at least " +
                                std::to_string(sizeof(FolderSizeOptions)) + " expected");
            return nullptr;
        }
        settings = *options;  // the fields this version knows; later ones are not read
    }
    ScanProgress* progress = settings.progress;
    if (progress != nullptr) progress->reset();
    const unsigned threads = std::min(settings.threadCount, PoolWalk::kMostThreads);
    FolderSizeResult* result = scan(
        path, static_cast<int>(threads), settings.useAllocatedSize, settings.countDirectorySize,
        [&](Tarvo& scanner, const std::string& root) {
            return scanner.calculateFolderSizesWith(root, token, [&] {
                return PoolWalk(scanner, threads, token, progress).walk(root, settings.totalOnly);
            });
        });
    // A file or a link measured as the scan's one leaf; a folder's walk counted as it went.
    if (result != nullptr && progress != nullptr && !result->rootNode->isDirectory) {
        progress->add(1, result->rootNode->size);
    }
    return result;
}

TARVO_C_EXPORT ScanProgress* createScanProgress(void) {
    return new (std::nothrow) ScanProgress();
}

TARVO_C_EXPORT void getScanProgress(const ScanProgress* progress, uint64_t* items,
                                    uint64_t* bytes) {
    if (items != nullptr) {
        *items = progress != nullptr ? progress->items.load(std::memory_order_relaxed) : 0;
    }
    if (bytes != nullptr) {
        *bytes = progress != nullptr ? progress->bytes.load(std::memory_order_relaxed) : 0;
    }
}

TARVO_C_EXPORT void releaseScanProgress(ScanProgress* progress) { delete progress; }

TARVO_C_EXPORT CancellationToken* createCancellationToken(void) {
    return new (std::nothrow) CancellationToken();
}

TARVO_C_EXPORT void cancelToken(CancellationToken* token) {
    if (token != nullptr) token->cancel();
}

TARVO_C_EXPORT bool isTokenCancelled(const CancellationToken* token) {
    return token != nullptr && token->isCancelled();
}

TARVO_C_EXPORT void releaseCancellationToken(CancellationToken* token) { delete token; }

TARVO_C_EXPORT FileNodeHandle* getResultRootNode(const FolderSizeResult* result) {
    if (result == nullptr) return nullptr;
    return newHandle(result->rootNode);
}

TARVO_C_EXPORT double getResultElapsedTimeMs(const FolderSizeResult* result) {
    return result != nullptr ? result->elapsedTimeMs : 0.0;
}

TARVO_C_EXPORT void releaseResult(FolderSizeResult* result) { delete result; }

TARVO_C_EXPORT const char* getNodePath(const FileNodeHandle* handle) {
    std::shared_ptr<FileNode> node = nodeOf(handle);
    return node ? node->path.c_str() : nullptr;
}

TARVO_C_EXPORT uint64_t getNodeSize(const FileNodeHandle* handle) {
    std::shared_ptr<FileNode> node = nodeOf(handle);
    return node ? node->size : 0;
}

TARVO_C_EXPORT bool isNodeDirectory(const FileNodeHandle* handle) {
    std::shared_ptr<FileNode> node = nodeOf(handle);
    return node && node->isDirectory;
}

TARVO_C_EXPORT int32_t getChildrenCount(const FileNodeHandle* handle) {
    std::shared_ptr<FileNode> node = nodeOf(handle);
    return node ? static_cast<int32_t>(node->children.size()) : 0;
}

TARVO_C_EXPORT FileNodeHandle* getChildNode(const FileNodeHandle* handle, int32_t index) {
    std::shared_ptr<FileNode> node = nodeOf(handle);
    if (!node || index < 0 || static_cast<std::size_t>(index) >= node->children.size()) {
        return nullptr;
    }
    return newHandle(node->children[static_cast<std::size_t>(index)]);
}

TARVO_C_EXPORT void releaseFileNode(FileNodeHandle* handle) { delete handle; }
