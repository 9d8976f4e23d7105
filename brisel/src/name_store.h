#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// Names kept where they stay: text once added never moves, so a view of it lasts as long as the
// store, however many names come after it.
class NameStore {
public:
    std::string_view add(std::string_view name);

private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};
