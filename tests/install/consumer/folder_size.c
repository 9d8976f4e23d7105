/* A program of one's own that uses the installed tarvo.so: prints the size of
 * a folder in bytes. */
#include <stdio.h>
#include <tarvo.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: folder_size PATH\n");
        return 2;
    }
    CancellationToken* token = createCancellationToken();
    FolderSizeResult* result = calculateFolderSizes(argv[1], /*totalOnly*/ true,
                                                    /*useAllocatedSize*/ false,
                                                    /*countDirectorySize*/ false, token);
    releaseCancellationToken(token);
    if (result == NULL) {
        return 1;
    }
    FileNodeHandle* root = getResultRootNode(result);
    printf("%llu\n", (unsigned long long)getNodeSize(root));
    releaseFileNode(root);
    releaseResult(result);
    return 0;
}
