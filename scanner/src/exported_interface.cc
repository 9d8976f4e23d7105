// The fourteen plain functions the host calls. No error crosses this boundary: failures become
// null, 0 or false, and every function accepts a null handle.

#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "../include/tarvo.h"
#include "diagnostics.h"
#include "file_node_handle.h"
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

}  // namespace

TARVO_C_EXPORT FolderSizeResult* calculateFolderSizes(const char* path, bool totalOnly,
                                                      bool useAllocatedSize,
                                                      bool countDirectorySize,
                                                      CancellationToken* token) {
    try {
        if (path == nullptr || !std::filesystem::exists(path)) {
            writeDiagnosticLine(std::string("Error: path does not exist: ") +
                                (path != nullptr ? path : "null"));
            return nullptr;
        }
        Tarvo scanner(true, 0, useAllocatedSize, countDirectorySize);
        FolderSizeResult result = scanner.calculateFolderSizes(std::string(path), totalOnly, token);
        if (!result.rootNode) return nullptr;
        return new FolderSizeResult(std::move(result));
    } catch (const std::exception& error) {
        writeDiagnosticLine(std::string("Error calculating folder sizes: ") + error.what());
        return nullptr;
    }
}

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
