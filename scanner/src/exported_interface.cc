// The plain functions the host calls. No error crosses this boundary: failures become null, 0
// or false, and every function accepts a null handle.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "../include/tarvo.h"
#include "diagnostics.h"
#include "export.h"
#include "file_node_handle.h"
#include "pool_walk/pool_walk.h"
#include "scan_progress.h"
#include "scanner.h"
#include "terminal_text.h"

#define TARVO_C_EXPORT extern "C" TARVO_EXPORT

namespace {

FileNodeHandle* newHandle(std::shared_ptr<FileNode> node) {
    return new (std::nothrow) FileNodeHandle{std::move(node), nullptr, nullptr, nullptr, false};
}

FileNodeHandle* newHandle(const std::shared_ptr<const CompactTree>& tree, const CompactNode& record,
                          const NodeDetails* folder) {
    return new (std::nothrow) FileNodeHandle{nullptr, tree, &record, folder, false};
}

// A temporary reference for the duration of one read.
std::shared_ptr<FileNode> nodeOf(const FileNodeHandle* handle) { return handle != nullptr ? handle->node : nullptr; }

// The handle's record in a compact tree, else null.
const CompactNode* recordOf(const FileNodeHandle* handle) { return handle != nullptr ? handle->record : nullptr; }

// The first FolderSizeOptions, before diskUsageRules: callers of that version send this size.
constexpr std::uint32_t kFirstOptionsSize = offsetof(FolderSizeOptions, diskUsageRules);
// The third, up to the diagnostic callback and its context: a smaller struct has neither whole.
constexpr std::uint32_t kThirdOptionsSize = offsetof(FolderSizeOptions, diagnosticContext) + sizeof(void*);
// The first FileNodeFacts.
constexpr std::uint32_t kFirstFactsSize = sizeof(FileNodeFacts);

// 0 when path names an item: following a final link, or under disk-usage rules the link
// itself (a dangling link is measured as du measures it); else the errno of the status call
// that found none.
int missingError(const char* path, bool diskUsageRules) {
    struct stat status;
    if (diskUsageRules) return ::lstat(path, &status) == 0 ? 0 : errno;
    // Throws, as it always has, on any failure but a missing item.
    if (std::filesystem::exists(path)) return 0;
    return ::stat(path, &status) != 0 ? errno : ENOENT;
}

// One scan of path by a fresh scanner, whose diagnostics go to diagnostics; scanWith(scanner,
// path) runs it.
template <class ScanWith>
FolderSizeResult* scan(const char* path, int taskLimit, bool useAllocatedSize, bool countDirectorySize,
                       bool diskUsageRules, const DiagnosticSink& diagnostics, const ScanWith& scanWith) {
    try {
        const int missing = path != nullptr ? missingError(path, diskUsageRules) : 0;
        if (path == nullptr || missing != 0) {
            const std::string line = std::string("Error: path does not exist: ") + (path != nullptr ? path : "null");
            diagnostics.report(diskUsageRules ? escapedForTerminal(line) : line,
                               path != nullptr ? DiagnosticFacts{path, Operation::stat, missing} : DiagnosticFacts{});
            return nullptr;
        }
        Tarvo scanner(true, taskLimit, useAllocatedSize, countDirectorySize);
        scanner.diskUsageRules = diskUsageRules;
        scanner.diagnostics = diagnostics;
        FolderSizeResult result = scanWith(scanner, std::string(path));
        if (result.empty()) return nullptr;
        return new FolderSizeResult(std::move(result));
    } catch (const std::exception& error) {
        diagnostics.report(std::string("Error calculating folder sizes: ") + error.what(),
                           factsOf(error, path != nullptr ? path : ""));
        return nullptr;
    }
}

}  // namespace

TARVO_C_EXPORT FolderSizeResult* calculateFolderSizes(const char* path, bool totalOnly, bool useAllocatedSize,
                                                      bool countDirectorySize, CancellationToken* token) {
    return scan(
        path, 0, useAllocatedSize, countDirectorySize, false, DiagnosticSink(),
        [&](Tarvo& scanner, const std::string& root) { return scanner.calculateFolderSizes(root, totalOnly, token); });
}

TARVO_C_EXPORT FolderSizeResult* calculateFolderSizesWithOptions(const char* path, const FolderSizeOptions* options,
                                                                 CancellationToken* token) {
    FolderSizeOptions settings{};
    settings.size = sizeof(FolderSizeOptions);
    if (options != nullptr) {
        if (options->size < kFirstOptionsSize) {
            writeDiagnosticLine("Error calculating folder sizes: options of " + std::to_string(options->size) +
                                " bytes, at least " + std::to_string(kFirstOptionsSize) + " expected");
            return nullptr;
        }
        // The fields the caller's version has; later ones keep their defaults, and fields of
        // a newer caller that this version does not know are not read.
        std::memcpy(&settings, options, std::min<std::size_t>(options->size, sizeof settings));
        if (options->size < kThirdOptionsSize) {
            settings.diagnostic = nullptr;
            settings.diagnosticContext = nullptr;
        }
    }
    // The scan's one sink: every diagnostic from here on goes through it.
    const DiagnosticSink diagnostics(settings.diagnostic, settings.diagnosticContext);
    ScanProgress* progress = settings.progress;
    if (progress != nullptr) progress->reset();
    const unsigned threads = std::min(settings.threadCount, PoolWalk::kMostThreads);
    FolderSizeResult* result = scan(
        path, static_cast<int>(threads), settings.useAllocatedSize, settings.countDirectorySize,
        settings.diskUsageRules, diagnostics, [&](Tarvo& scanner, const std::string& root) {
            auto compact = settings.diskUsageRules ? std::make_shared<CompactTree>(settings.useAllocatedSize) : nullptr;
            FolderSizeResult scanned = scanner.calculateFolderSizesWith(root, token, [&] {
                return PoolWalk(scanner, threads, token, progress, compact.get()).walk(root, settings.totalOnly);
            });
            if (compact && scanned.rootNode) {
                compact->adoptRoot(*scanned.rootNode);
                scanned.rootNode = nullptr;
                scanned.compactTree = std::move(compact);
            }
            return scanned;
        });
    // A file or a link measured as the scan's one leaf; a folder's walk counted as it went.
    if (result != nullptr && progress != nullptr) {
        if (result->compactTree) {
            const CompactNode& root = *result->compactTree->root();
            if ((root.flags & TARVO_NODE_FOLDER) == 0) progress->add(1, result->compactTree->shownSize(root));
        } else if (!result->rootNode->isDirectory) {
            progress->add(1, result->rootNode->size);
        }
    }
    return result;
}

TARVO_C_EXPORT ScanProgress* createScanProgress(void) { return new (std::nothrow) ScanProgress(); }

TARVO_C_EXPORT void getScanProgress(const ScanProgress* progress, uint64_t* items, uint64_t* bytes) {
    if (items != nullptr) {
        *items = progress != nullptr ? progress->items.load(std::memory_order_relaxed) : 0;
    }
    if (bytes != nullptr) {
        *bytes = progress != nullptr ? progress->bytes.load(std::memory_order_relaxed) : 0;
    }
}

TARVO_C_EXPORT void releaseScanProgress(ScanProgress* progress) { delete progress; }

TARVO_C_EXPORT CancellationToken* createCancellationToken(void) { return new (std::nothrow) CancellationToken(); }

TARVO_C_EXPORT void cancelToken(CancellationToken* token) {
    if (token != nullptr) token->cancel();
}

TARVO_C_EXPORT bool isTokenCancelled(const CancellationToken* token) {
    return token != nullptr && token->isCancelled();
}

TARVO_C_EXPORT void releaseCancellationToken(CancellationToken* token) { delete token; }

TARVO_C_EXPORT FileNodeHandle* getResultRootNode(const FolderSizeResult* result) {
    if (result == nullptr) return nullptr;
    FileNodeHandle* root = result->compactTree ? newHandle(result->compactTree, *result->compactTree->root(), nullptr)
                                               : newHandle(result->rootNode);
    if (root != nullptr) root->isRoot = true;
    return root;
}

TARVO_C_EXPORT double getResultElapsedTimeMs(const FolderSizeResult* result) {
    return result != nullptr ? result->elapsedTimeMs : 0.0;
}

TARVO_C_EXPORT void releaseResult(FolderSizeResult* result) { delete result; }

TARVO_C_EXPORT const char* getNodePath(const FileNodeHandle* handle) {
    if (const CompactNode* record = recordOf(handle)) {
        try {
            if (const std::string* made = handle->path.load()) return made->c_str();
            auto path = std::make_unique<const std::string>(handle->tree->pathOf(*record, handle->folder));
            // Another thread asking the same handle at once may have made it first: its text stands.
            const std::string* expected = nullptr;
            if (!handle->path.compare_exchange_strong(expected, path.get())) return expected->c_str();
            return path.release()->c_str();
        } catch (const std::exception& error) {
            writeDiagnosticLine(std::string("Error reading node path: ") + error.what());
            return nullptr;
        }
    }
    std::shared_ptr<FileNode> node = nodeOf(handle);
    return node ? node->path.c_str() : nullptr;
}

TARVO_C_EXPORT const char* getNodeName(const FileNodeHandle* handle) {
    if (const CompactNode* record = recordOf(handle)) return CompactTree::nameOf(*record);
    std::shared_ptr<FileNode> node = nodeOf(handle);
    if (!node) return nullptr;
    // A classic node's path is its folder's path and its name joined by one "/", and a name
    // holds no "/".
    const std::string& path = node->path;
    const std::size_t slash = path.find_last_of('/');
    if (handle->isRoot || slash == std::string::npos || slash + 1 == path.size()) return path.c_str();
    return path.c_str() + slash + 1;
}

TARVO_C_EXPORT uint64_t getNodeSize(const FileNodeHandle* handle) {
    if (const CompactNode* record = recordOf(handle)) return handle->tree->shownSize(*record);
    std::shared_ptr<FileNode> node = nodeOf(handle);
    return node ? node->size : 0;
}

TARVO_C_EXPORT bool isNodeDirectory(const FileNodeHandle* handle) {
    if (const CompactNode* record = recordOf(handle)) return (record->flags & TARVO_NODE_FOLDER) != 0;
    std::shared_ptr<FileNode> node = nodeOf(handle);
    return node && node->isDirectory;
}

TARVO_C_EXPORT int32_t getChildrenCount(const FileNodeHandle* handle) {
    if (const CompactNode* record = recordOf(handle)) {
        return static_cast<int32_t>(std::min<std::size_t>(CompactTree::childrenOf(*record).size(), INT32_MAX));
    }
    std::shared_ptr<FileNode> node = nodeOf(handle);
    return node ? static_cast<int32_t>(node->children.size()) : 0;
}

TARVO_C_EXPORT FileNodeHandle* getChildNode(const FileNodeHandle* handle, int32_t index) {
    if (index < 0) return nullptr;
    const auto at = static_cast<std::size_t>(index);
    if (const CompactNode* record = recordOf(handle)) {
        const std::span<const CompactNode> children = CompactTree::childrenOf(*record);
        return at < children.size() ? newHandle(handle->tree, children[at], CompactTree::detailsOf(*record)) : nullptr;
    }
    std::shared_ptr<FileNode> node = nodeOf(handle);
    if (!node || at >= node->children.size()) return nullptr;
    return newHandle(node->children[at]);
}

TARVO_C_EXPORT void releaseFileNode(FileNodeHandle* handle) { delete handle; }

namespace {

// Items below a node of the fourteen functions' scans, which keep no count: a loop rather than
// recursion, so no tree is too deep for the stack.
std::uint64_t itemsBelow(const FileNode& node) {
    std::uint64_t count = 0;
    std::vector<const FileNode*> open{&node};
    while (!open.empty()) {
        const FileNode* folder = open.back();
        open.pop_back();
        count += folder->children.size();
        for (const std::shared_ptr<FileNode>& child : folder->children) open.push_back(child.get());
    }
    return count;
}

FileNodeFacts classicFacts(const FileNode& node) {
    FileNodeFacts answer{};
    answer.nodeSize = node.size;
    answer.flags = node.isDirectory ? TARVO_NODE_FOLDER : 0;
    answer.itemCount = itemsBelow(node);
    return answer;
}

}  // namespace

TARVO_C_EXPORT bool getNodeFacts(const FileNodeHandle* handle, FileNodeFacts* facts) {
    if (handle == nullptr || facts == nullptr || facts->size < kFirstFactsSize) return false;
    try {
        const CompactNode* record = recordOf(handle);
        std::shared_ptr<FileNode> node = nodeOf(handle);
        if (record == nullptr && !node) return false;
        FileNodeFacts answer = record != nullptr ? handle->tree->factsOf(*record, handle->folder) : classicFacts(*node);
        const std::uint32_t size = facts->size;
        answer.size = size;
        std::memcpy(facts, &answer, std::min<std::size_t>(size, sizeof answer));
        return true;
    } catch (const std::exception& error) {
        writeDiagnosticLine(std::string("Error reading node facts: ") + error.what());
        return false;
    }
}
