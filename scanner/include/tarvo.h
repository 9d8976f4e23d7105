/*
 * tarvo: measures the disk space of a file or folder tree and returns a tree of sizes.
 *
 * Conventions of this interface:
 *  1. Every function accepts a null handle and then does nothing (or answers null, 0, false).
 *  2. No error crosses the interface: a failed scan answers null and writes one line on stderr.
 *  3. Each handle the library returns is owned by the caller and freed with its release function:
 *     results with releaseResult, nodes with releaseFileNode, tokens with releaseCancellationToken.
 *  4. A node handle keeps its node and the subtree below it alive on its own; handles may be
 *     released in any order and from any thread.
 *  5. getNodePath answers text owned by the node: valid until the node's last handle is released.
 *  6. calculateFolderSizes is synchronous; cancelToken may be called from another thread while it
 *     runs. A token must outlive every scan it was given to.
 */
#ifndef TARVO_H
#define TARVO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. */
typedef struct FolderSizeResult FolderSizeResult;
typedef struct FileNodeHandle FileNodeHandle;
typedef struct CancellationToken CancellationToken;

/* Scans path (following a final symbolic link only to test that it exists). Answers a new result,
 * or null when the path is missing or null, the scan was cancelled or failed, or the path is
 * neither a file, a symbolic link nor a folder. token may be null. */
FolderSizeResult* calculateFolderSizes(const char* path, bool totalOnly, bool useAllocatedSize,
                                       bool countDirectorySize, CancellationToken* token);

CancellationToken* createCancellationToken(void);
void cancelToken(CancellationToken* token);
bool isTokenCancelled(const CancellationToken* token);
void releaseCancellationToken(CancellationToken* token);

FileNodeHandle* getResultRootNode(const FolderSizeResult* result);
double getResultElapsedTimeMs(const FolderSizeResult* result);
void releaseResult(FolderSizeResult* result);

const char* getNodePath(const FileNodeHandle* node);
uint64_t getNodeSize(const FileNodeHandle* node);
bool isNodeDirectory(const FileNodeHandle* node);
int32_t getChildrenCount(const FileNodeHandle* node);
/* Children are ordered largest first, then by path bytes. Out of range: null. */
FileNodeHandle* getChildNode(const FileNodeHandle* node, int32_t index);
void releaseFileNode(FileNodeHandle* node);

#ifdef __cplusplus
}
#endif

#endif /* TARVO_H */
