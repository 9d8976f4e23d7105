#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "geometry.h"
#include "image.h"

// The pixels of a rendered tile, decoded from its PNG file: tiles are compared by what they show,
// not by the bytes of the file.
struct TilePixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // premultiplied, row by row

    std::uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y * width + x)]; }
    bool operator==(const TilePixels&) const = default;
};

// Keeps failure messages short: the size instead of every pixel.
void PrintTo(const TilePixels& pixels, std::ostream* out);

// The pixels of a PNG file, nullopt when it is missing or not a PNG image.
std::optional<TilePixels> readTilePixels(const std::filesystem::path& png);

// An image of one opaque colour (0xRRGGBB).
std::shared_ptr<platform::NSImage> solidImage(int width, int height, std::uint32_t rgb);

// What a tile of this size shows with the application icon and, when content is given, an image
// view of it scaled proportionally up or down: the two pictures a dock tile plug-in can produce.
TilePixels renderReferenceTile(platform::NSSize size, std::shared_ptr<platform::NSImage> applicationIcon,
                               std::shared_ptr<platform::NSImage> content);
