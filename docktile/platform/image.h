#pragma once

#include <cairo.h>

#include <filesystem>
#include <memory>

#include "geometry.h"

namespace platform {

// A bitmap image, held as a Cairo image surface. Immutable once made.
class NSImage {
public:
    // The image in a PNG file, or nullptr when the file is missing or is not a PNG image.
    static std::shared_ptr<NSImage> imageWithContentsOfFile(const std::filesystem::path& file);

    // Takes over the caller's reference to an image surface in a good state.
    explicit NSImage(cairo_surface_t* surface);

    // Size in pixels.
    NSSize size() const;
    cairo_surface_t* surface() const { return surface_.get(); }

private:
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
};

}  // namespace platform
