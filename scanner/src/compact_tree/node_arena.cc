#include "node_arena.h"

#include <cstdint>

namespace {

// A megabyte per chunk: few enough system allocations for a tree of millions of items, little
// enough left unused at the end of a small scan.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

constexpr std::size_t rounded(std::size_t bytes) {
    return (bytes + NodeArena::kAlignment - 1) / NodeArena::kAlignment * NodeArena::kAlignment;
}

}  // namespace

std::byte* NodeArena::allocate(std::size_t bytes) {
    bytes = rounded(bytes == 0 ? 1 : bytes);
    std::lock_guard lock(mutex_);
    if (bytes > kChunkBytes / 4) {
        // A block this large gets a chunk of its own, so the chunk being cut keeps its room.
        auto own = std::make_unique_for_overwrite<std::byte[]>(bytes);
        std::byte* block = own.get();
        chunks_.push_back(std::move(own));
        used_ += bytes;
        return block;
    }
    if (bytes > left_) {
        chunks_.reserve(chunks_.size() + 1);
        chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kChunkBytes));
        next_ = chunks_.back().get();
        left_ = kChunkBytes;
    }
    std::byte* block = next_;
    next_ += bytes;
    left_ -= bytes;
    used_ += bytes;
    return block;
}

std::size_t NodeArena::used() const {
    std::lock_guard lock(mutex_);
    return used_;
}
