/*
 * Turns a byte count into text, either as the plain number or scaled to a fitting unit with one
 * decimal, in steps of 1000 or 1024.
 */
#include "size_format.h"

#include <array>
#include <cstdio>

namespace {

using Units = std::array<const char*, 7>;
constexpr Units kIecUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
constexpr Units kSiUnits = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};

std::string scaled(std::uint64_t bytes, double base, const Units& units) {
    if (static_cast<double>(bytes) < base) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Compare with what one decimal rounds up to, so 1023.96 KiB shows as "1.0 MiB" and not
    // "1024.0 KiB".
    while (unit + 1 < units.size() && value >= base - 0.05) {
        // 1536 bytes become 1.5 with unit 1, "1.5 KiB". The bound on unit ends the loop at the
        // last name, so the largest count shows as "16.0 EiB".
        value /= base;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace

std::string formatSize(std::uint64_t bytes, SizeStyle style) {
    switch (style) {
        case SizeStyle::bytes:
            return std::to_string(bytes);
        case SizeStyle::si:
            return scaled(bytes, 1000.0, kSiUnits);
        case SizeStyle::iec:
            break;
    }
    return scaled(bytes, 1024.0, kIecUnits);
}
