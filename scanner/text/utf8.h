#pragma once

#include <cstddef>
#include <string_view>

// One character of strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
struct Utf8Character {
    char32_t codePoint = 0;
    std::size_t length = 0;  // bytes; 0 when the bytes at `at` are not valid UTF-8
};

Utf8Character decodeUtf8(std::string_view text, std::size_t at);
