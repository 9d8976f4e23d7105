/* Proves the public header is plain C: includes it, calls it, and scans argv[1] with both
 * entries, which must agree. */
#include "tarvo.h"

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    CancellationToken* token = createCancellationToken();
    FolderSizeResult* result = calculateFolderSizes(argv[1], false, false, false, token);
    ScanProgress* progress = createScanProgress();
    FolderSizeOptions options = {sizeof(FolderSizeOptions), false, false, false, 2, progress, false, NULL, NULL};
    FolderSizeResult* pooled = calculateFolderSizesWithOptions(argv[1], &options, token);
    releaseCancellationToken(token);
    if (result == NULL || pooled == NULL) return 1;
    FileNodeHandle* root = getResultRootNode(result);
    FileNodeHandle* pooledRoot = getResultRootNode(pooled);
    uint64_t items = 0;
    uint64_t bytes = 0;
    getScanProgress(progress, &items, &bytes);
    printf("%s %llu, %llu items\n", getNodePath(root), (unsigned long long)getNodeSize(root),
           (unsigned long long)items);
    FileNodeFacts facts = {sizeof(FileNodeFacts), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int agree = getNodeSize(root) == getNodeSize(pooledRoot) && bytes == getNodeSize(root) &&
                      getNodeFacts(root, &facts) && facts.nodeSize == getNodeSize(root) &&
                      (facts.flags & TARVO_NODE_FOLDER) != 0;
    releaseFileNode(root);
    releaseFileNode(pooledRoot);
    releaseResult(result);
    releaseResult(pooled);
    releaseScanProgress(progress);
    return agree ? 0 : 1;
}
