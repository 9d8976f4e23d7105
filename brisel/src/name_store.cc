#include "name_store.h"

#include <cstring>

namespace {

// Large enough that chunks are few, small enough that a small tree wastes little.
constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

std::string_view NameStore::add(std::string_view name) {
    if (name.empty()) return {};
    if (name.size() > kChunkBytes / 4) {
        // A long name gets room of its own, so the chunk being filled keeps its room.
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(name.size()));
        std::memcpy(chunks_.back().get(), name.data(), name.size());
        return {chunks_.back().get(), name.size()};
    }
    if (name.size() > left_) {
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
        next_ = chunks_.back().get();
        left_ = kChunkBytes;
    }
    char* at = next_;
    std::memcpy(at, name.data(), name.size());
    next_ += name.size();
    left_ -= name.size();
    return {at, name.size()};
}
