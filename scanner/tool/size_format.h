#pragma once

#include <cstdint>
#include <string>

// "0 B", "999 B", "1.0 KiB", "12.3 MiB": one decimal from KiB on, powers of 1024.
std::string formatSize(std::uint64_t bytes);
