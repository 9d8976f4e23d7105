#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Memory for a compact tree: blocks cut from large chunks, all freed together with the arena.
// A tree of small records would otherwise pay the allocator's header and rounding on each.
// Any thread may allocate.
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // bytes of memory aligned for any record of the tree; std::bad_alloc when none is left.
    std::byte* allocate(std::size_t bytes);

    // Bytes handed out so far.
    std::size_t used() const;

    // Every record of the tree holds 8-byte fields and pointers only.
    static constexpr std::size_t kAlignment = 8;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t used_ = 0;
};
