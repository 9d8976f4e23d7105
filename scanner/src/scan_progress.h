#pragma once

#include <atomic>
#include <cstdint>

// Items and bytes a scan has put into its tree so far. Walking threads add to it in steps (a
// batch of entries at a time); any thread may read it at any time. Relaxed atomics: the two
// counts are each exact once the scan has returned, and only approximately in step during it.
struct ScanProgress {
    void reset() {
        items.store(0, std::memory_order_relaxed);
        bytes.store(0, std::memory_order_relaxed);
    }
    void add(std::uint64_t moreItems, std::uint64_t moreBytes) {
        items.fetch_add(moreItems, std::memory_order_relaxed);
        bytes.fetch_add(moreBytes, std::memory_order_relaxed);
    }

    std::atomic<std::uint64_t> items{0};
    std::atomic<std::uint64_t> bytes{0};
};
