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
 *  6. calculateFolderSizes and calculateFolderSizesWithOptions are synchronous; cancelToken may
 *     be called from another thread while they run. A token must outlive every scan it was
 *     given to.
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

/* Items and bytes a running scan has found so far, for another thread (a user interface) to
 * show. Give one to calculateFolderSizesWithOptions; it must outlive that scan. */
typedef struct ScanProgress ScanProgress;
ScanProgress* createScanProgress(void);
/* Callable from any thread at any time without a lock. items counts every item put into the
 * tree (files, folders, links, unreadable items); bytes sums their sizes as the tree weighs
 * them. Both only grow while a scan runs; after it they hold its final count, which a new scan
 * given the same handle starts again from 0. A null handle answers 0 and 0; null out-pointers
 * are left alone. */
void getScanProgress(const ScanProgress* progress, uint64_t* items, uint64_t* bytes);
void releaseScanProgress(ScanProgress* progress);

/* Settings of calculateFolderSizesWithOptions. Set size to sizeof(FolderSizeOptions): the
 * struct may grow at its end. A library older than the caller's header reads the fields it
 * knows and ignores later ones; a size smaller than this first version is refused. */
typedef struct FolderSizeOptions {
    uint32_t size;             /* sizeof(FolderSizeOptions) */
    bool totalOnly;            /* the three flags of calculateFolderSizes */
    bool useAllocatedSize;
    bool countDirectorySize;
    uint32_t threadCount;      /* walking threads, the calling one included; 0 = hardware threads */
    ScanProgress* progress;    /* optional: kept up to date during the scan */
} FolderSizeOptions;

/* Scans path as calculateFolderSizes does and answers the same tree (the same nodes, sizes and
 * order) and the same diagnostic lines, though lines may come in another order. The walk is
 * built for speed: threadCount threads, all started by this call and all finished before it
 * returns, share the folders at every depth. options may be null (all flags off, hardware
 * threads, no progress); a refused size answers null with one line on stderr. Thread counts
 * above 256 count as 256. token may be null. */
FolderSizeResult* calculateFolderSizesWithOptions(const char* path,
                                                  const FolderSizeOptions* options,
                                                  CancellationToken* token);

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
