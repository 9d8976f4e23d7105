#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The names of one batch of directory entries, packed into one buffer, each followed by a
// NUL so that it can go straight to the system. A batch costs two allocations this way
// rather than one per name, and clearing it keeps the room for the next batch.
class BatchNames {
public:
    void reserve(std::size_t count, std::size_t bytes) {
        starts_.reserve(count);
        text_.reserve(bytes);
    }
    void add(std::string_view name) {
        starts_.push_back(static_cast<std::uint32_t>(text_.size()));
        text_.append(name);
        text_.push_back('\0');
    }
    void clear() {
        starts_.clear();
        text_.clear();
    }

    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    // Entry i's name; its data() is NUL-terminated. Valid until the names change or move.
    std::string_view operator[](std::size_t i) const {
        const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
        return std::string_view(text_).substr(starts_[i], end - 1 - starts_[i]);
    }

private:
    std::vector<std::uint32_t> starts_;
    std::string text_;
};
