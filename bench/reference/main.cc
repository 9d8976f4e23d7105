// reference-walker: the benchmark's ratio 1.00; walks a tree as cheaply as possible and prints
// its totals.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "reference_walk.h"

namespace {

constexpr const char* kUsage =
    "usage: reference-walker [--tree] [--read-test] PATH\n"
    "Walks PATH on 2 threads (one fstatat per entry, one device) and prints\n"
    "  items N bytes N allocated N\n"
    "--tree also keeps a size tree of every item in memory, as a real scanner must.\n"
    "--read-test also tests every entry for read access (faccessat R_OK), as a scanner\n"
    "must when it runs without root's rights.\n";

}  // namespace

int main(int argc, char** argv) {
    bool buildTree = false;
    bool readTest = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tree") == 0) {
            buildTree = true;
        } else if (std::strcmp(argv[i], "--read-test") == 0) {
            readTest = true;
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            // Help ends the run at once, even when a path or a wrong argument follows it.
            return 0;
        } else if (path == nullptr && argv[i][0] != '-') {
            path = argv[i];
        } else {
            std::fprintf(stderr, "reference-walker: unexpected argument '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (path == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    SizeNode tree{path, 0, {}};
    const WalkTotals totals = walkReference(path, buildTree ? &tree : nullptr, readTest);
    // A walk that starts counts at least its starting folder, so zero items means the first
    // fstatat failed.
    if (totals.items == 0) {
        std::fprintf(stderr, "reference-walker: cannot read %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    // The two sums are made separately, one by counting during the walk and one by adding up the
    // tree, so a difference shows that the tree lost or repeated an item.
    if (buildTree && tree.size != totals.bytes) {
        std::fprintf(stderr, "reference-walker: tree total %" PRIu64 " differs from %" PRIu64 "\n", tree.size,
                     totals.bytes);
        return 1;
    }
    // Items that failed are only reported: the totals are still printed and the status stays 0. A
    // starting folder that cannot be opened also ends here, with one item and one error.
    if (totals.errors != 0) {
        std::fprintf(stderr, "reference-walker: %" PRIu64 " items could not be read\n", totals.errors);
    }
    std::printf("items %" PRIu64 " bytes %" PRIu64 " allocated %" PRIu64 "\n", totals.items, totals.bytes,
                totals.allocatedBytes);
    return 0;
}
