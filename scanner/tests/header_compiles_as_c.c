/* Proves the public header is plain C: includes it, calls it, and scans argv[1]. */
#include "tarvo.h"

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    CancellationToken* token = createCancellationToken();
    FolderSizeResult* result = calculateFolderSizes(argv[1], false, false, false, token);
    releaseCancellationToken(token);
    if (result == NULL) return 1;
    FileNodeHandle* root = getResultRootNode(result);
    printf("%s %llu\n", getNodePath(root), (unsigned long long)getNodeSize(root));
    releaseFileNode(root);
    releaseResult(result);
    return 0;
}
