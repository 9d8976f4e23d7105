#pragma once

#include <cstdint>
#include <string>

enum class SizeStyle {
    iec,    // "1.5 KiB": powers of 1024
    si,     // "1.5 kB": powers of 1000
    bytes,  // "1536": the exact count
};

// "0 B", "999 B", "1.0 KiB", "12.3 MiB" (or kB, MB, ... for si): one decimal from the first
// unit on.
std::string formatSize(std::uint64_t bytes, SizeStyle style);
