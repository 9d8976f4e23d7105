/*
 * tarvo: measures the disk space of a file or folder tree and returns a tree of sizes.
 *
 * Conventions of this interface:
 *  1. Every function accepts a null handle and then does nothing (or answers null, 0, false).
 *  2. No error crosses the interface: a failed scan answers null and writes one line on stderr
 *     (or, given a diagnostic callback, hands that line to it).
 *  3. Each handle the library returns is owned by the caller and freed with its release function:
 *     results with releaseResult, nodes with releaseFileNode, tokens with releaseCancellationToken.
 *  4. A node handle keeps its node and the subtree below it alive on its own; handles may be
 *     released in any order and from any thread.
 *  5. getNodePath answers text valid at least until the handle it was asked of is released; a
 *     node of calculateFolderSizes owns its text, valid until the node's last handle is released.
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
FolderSizeResult* calculateFolderSizes(const char* path, bool totalOnly, bool useAllocatedSize, bool countDirectorySize,
                                       CancellationToken* token);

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

/* One diagnostic of a scan: what would otherwise be its line on stderr, with the facts in it.
 * The struct may grow at its end: read size before any field a later version adds. */
typedef struct TarvoDiagnostic {
    uint32_t size;         /* sizeof(TarvoDiagnostic) of the library that made it */
    int errorNumber;       /* the errno value of the failure; 0 when none applies */
    const char* path;      /* the item concerned, as the scan names it (its bytes, not escaped);
                              "" when the scan was given none */
    const char* operation; /* what failed, one of a fixed set of words:
                              "stat"   the item's status could not be had;
                              "access" the item failed its read test (classic rules);
                              "open"   a folder could not be opened to be listed;
                              "list"   a folder's listing broke off;
                              "scan"   anything else (memory, folders nested too deep,
                                       a null path) */
    const char* line;      /* the very line the scan would have written on stderr, without its
                              newline */
} TarvoDiagnostic;

/* Receives one diagnostic. Called on any of the scan's walking threads, the calling one
 * included, possibly on several at the same time: it must be thread-safe. Every pointer in
 * diagnostic is valid only during the call: copy what is kept. */
typedef void (*TarvoDiagnosticCallback)(const TarvoDiagnostic* diagnostic, void* context);

/* Settings of calculateFolderSizesWithOptions. Set size to sizeof(FolderSizeOptions): the
 * struct may grow at its end. A library older than the caller's header reads the fields it
 * knows and ignores later ones; fields a caller's older header lacks take their default (0,
 * false, null). A size smaller than the first version (up to progress) is refused. */
typedef struct FolderSizeOptions {
    uint32_t size;  /* sizeof(FolderSizeOptions) */
    bool totalOnly; /* the three flags of calculateFolderSizes */
    bool useAllocatedSize;
    bool countDirectorySize;
    uint32_t threadCount;   /* walking threads, the calling one included; 0 = the hardware
                               threads, and at least 8, as a walk waits on the disk too */
    ScanProgress* progress; /* optional: kept up to date during the scan */
    /* Added in the second version. */
    bool diskUsageRules; /* count as du and ncdu do; see below */
    /* Added in the third version. */
    TarvoDiagnosticCallback diagnostic; /* optional: takes the scan's diagnostics instead of stderr */
    void* diagnosticContext;            /* handed to diagnostic with each of them */
} FolderSizeOptions;

/* Scans path as calculateFolderSizes does and answers the same tree (the same nodes, sizes and
 * order) and the same diagnostic lines, though lines may come in another order. The walk is
 * built for speed: threadCount threads, all started by this call and all finished before it
 * returns, share the folders at every depth. options may be null (all flags off, the
 * default threads, no progress); a refused size answers null with one line on stderr. Thread counts
 * above 256 count as 256. token may be null.
 *
 * With a diagnostic callback, every line the call would write on stderr (a missing path, an
 * unreadable item, a failed scan) goes to it instead, as a TarvoDiagnostic, and nothing of the
 * scan is written on stderr; the line of a refused size still is, as such a struct cannot be
 * trusted to hold a callback. Without one (null, or a struct of an earlier version), the lines
 * go to stderr, one write each. calculateFolderSizes, getNodePath and the other functions of the
 * original interface take no callback: they write their lines on stderr as they always did,
 * unchanged to the byte. So does getNodeFacts on a failure, which belongs to no scan.
 *
 * With diskUsageRules the scan counts as du -x and ncdu -x do instead:
 *  - every listed item is in the tree, empty files and folders too;
 *  - each inode counts once in a folder's total, however many of its hard links lie below;
 *    every link is still shown, with its own sizes, and flagged;
 *  - the disk usage of an item is its block count x 512 (a fully sparse file weighs 0), its
 *    apparent size its length; folders, links and special files count their own;
 *  - whatever can be examined is measured, readable or not; a folder that cannot be listed
 *    keeps its own size, is flagged and gets one diagnostic line;
 *  - other file systems, and folders met a second time (bind mounts, loops), are not entered
 *    and count nothing, but stay in the tree as flagged items;
 *  - diagnostic lines show names with control bytes and invalid UTF-8 escaped (\xNN).
 * Each node then carries both sizes and its facts (getNodeFacts). getNodeSize answers the
 * disk usage with useAllocatedSize, else the apparent size, and children are ordered by it;
 * countDirectorySize is not consulted. A path that is a FIFO, a socket, a device or a dangling
 * link is measured as one item. */
FolderSizeResult* calculateFolderSizesWithOptions(const char* path, const FolderSizeOptions* options,
                                                  CancellationToken* token);

CancellationToken* createCancellationToken(void);
void cancelToken(CancellationToken* token);
bool isTokenCancelled(const CancellationToken* token);
void releaseCancellationToken(CancellationToken* token);

FileNodeHandle* getResultRootNode(const FolderSizeResult* result);
double getResultElapsedTimeMs(const FolderSizeResult* result);
void releaseResult(FolderSizeResult* result);

const char* getNodePath(const FileNodeHandle* node);
/* The item's own name, the last part of its path; for the handle getResultRootNode answered, the
 * path the scan was given. Valid as long as getNodePath's text. Cheaper than getNodePath for a
 * walk of the whole tree: a disk-usage scan's nodes hold their names and make a full path only
 * when asked for it, which the handle asked then keeps. */
const char* getNodeName(const FileNodeHandle* node);
uint64_t getNodeSize(const FileNodeHandle* node);
bool isNodeDirectory(const FileNodeHandle* node);
int32_t getChildrenCount(const FileNodeHandle* node);
/* Children are ordered largest first, then by path bytes. Out of range: null. */
FileNodeHandle* getChildNode(const FileNodeHandle* node, int32_t index);
void releaseFileNode(FileNodeHandle* node);

/* Flags of FileNodeFacts. */
enum {
    TARVO_NODE_FOLDER = 1u << 0,
    TARVO_NODE_SYMLINK = 1u << 1,
    TARVO_NODE_HARD_LINK = 1u << 2,         /* not a folder, more than one link (linkCount) */
    TARVO_NODE_SPECIAL = 1u << 3,           /* FIFO, socket or device */
    TARVO_NODE_UNREADABLE_FOLDER = 1u << 4, /* could not be listed: its own size only */
    TARVO_NODE_NOT_EXAMINED = 1u << 5,      /* its status could not be had: sizes 0 */
    TARVO_NODE_ERROR_BELOW = 1u << 6,       /* something below is unreadable or not examined */
    TARVO_NODE_OTHER_FILE_SYSTEM = 1u << 7, /* a folder on another file system: not entered */
    TARVO_NODE_SEEN_BEFORE = 1u << 8,       /* a folder met again (bind mount, loop): not entered */
    TARVO_NODE_MEASURED = 1u << 9           /* the sizes, items and time below are measured */
};

/* What a node knows of its item. Set size to sizeof(FileNodeFacts) before asking: the struct
 * may grow at its end, and only the first size bytes are written. Nodes of a scan with
 * diskUsageRules carry TARVO_NODE_MEASURED and every field; other nodes answer nodeSize,
 * TARVO_NODE_FOLDER and itemCount, and 0 elsewhere. */
typedef struct FileNodeFacts {
    uint32_t size;            /* sizeof(FileNodeFacts) */
    uint32_t flags;           /* TARVO_NODE_... */
    uint64_t nodeSize;        /* what getNodeSize answers */
    uint64_t apparentSize;    /* bytes; a folder's counts itself and each inode below once */
    uint64_t diskUsage;       /* bytes allocated (blocks x 512), counted the same way */
    uint64_t ownApparentSize; /* the item's own, without anything below */
    uint64_t ownDiskUsage;
    uint64_t itemCount;   /* items below it (not itself) */
    int64_t modifiedTime; /* seconds since the epoch */
    uint64_t linkCount;   /* hard links of the item */
    uint64_t inode;       /* with device: the item's identity */
    uint64_t device;
} FileNodeFacts;

/* Fills *facts for node; false (nothing written) for a null node or facts, or a size smaller
 * than the first version of the struct. */
bool getNodeFacts(const FileNodeHandle* node, FileNodeFacts* facts);

#ifdef __cplusplus
}
#endif

#endif /* TARVO_H */
