#include "huge_page_heap.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// hugetlb=1 makes malloc ask for transparent huge pages and grow its heaps in steps of one
// huge page. top_pad gives every heap 16 MiB of room up front, so the pages it touches lie
// in whole 2 MiB ranges that the kernel can back with one huge page each; untouched room
// costs nothing but address space. The high trim threshold keeps freed room mapped, as a
// huge page given back and touched again is cleared again, 2 MiB at a time. Each arena's
// last huge page is only partly used, so there is one arena per thread that can walk at
// once (the scan's own and one per task slot) and no more: short-lived task threads would
// otherwise spread the tree over more arenas, and peak memory grows by up to 2 MiB each.
std::string hugePageTunables() {
    const unsigned walkingThreads = std::max(1u, std::thread::hardware_concurrency()) + 1;
    return "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216"
           ":glibc.malloc.trim_threshold=1073741824:glibc.malloc.arena_max=" +
           std::to_string(walkingThreads);
}

}  // namespace

void restartWithHugePageHeap(char** argv) {
    const char* current = std::getenv("GLIBC_TUNABLES");
    if (current != nullptr && std::strstr(current, "glibc.malloc.hugetlb") != nullptr) return;

    // The user's own settings come last, so that they win over ours.
    const std::string previous = current != nullptr ? current : "";
    const std::string tunables = previous.empty() ? hugePageTunables() : hugePageTunables() + ":" + previous;
    if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
    ::execv("/proc/self/exe", argv);

    // No restart: run on as started, with the environment as it was.
    if (current != nullptr) {
        ::setenv("GLIBC_TUNABLES", previous.c_str(), 1);
    } else {
        ::unsetenv("GLIBC_TUNABLES");
    }
}
