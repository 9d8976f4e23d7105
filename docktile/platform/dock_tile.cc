/*
 * Renders a tile in memory and publishes it as a PNG file. display paints the content view, or
 * else the icon through a temporary image view, on a fresh Cairo surface, encodes that into a
 * string and hands it to writeFileAtomically. Encoding and writing both report failure through
 * lastDisplayError_, which the next success clears.
 */
#include "dock_tile.h"

#include <algorithm>
#include <cmath>

#include "atomic_file.h"
#include "image_view.h"

namespace platform {

namespace {

// Rounds to the nearest whole pixel, but never below 1: 127.5 gives 128 and 0.4 gives 1.
int pixels(double length) { return static_cast<int>(std::max(1L, std::lround(length))); }

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

NSDockTile::NSDockTile(NSSize size, std::filesystem::path outputFile, std::shared_ptr<NSImage> applicationIcon)
    : size_(size), outputFile_(std::move(outputFile)), applicationIcon_(std::move(applicationIcon)) {}

void NSDockTile::display() {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels(size_.width), pixels(size_.height)),
        &cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), &cairo_destroy);
    if (contentView_) {
        contentView_->drawRect(context.get());
    } else if (applicationIcon_) {
        NSImageView iconView(NSRect{{0, 0}, size_});
        iconView.setImage(applicationIcon_);
        iconView.setImageScaling(NSImageScaleProportionallyUpOrDown);
        iconView.drawRect(context.get());
    }
    cairo_surface_flush(surface.get());

    std::string png;
    // A surface that could not be created is an inert error object in Cairo: drawing on it does
    // nothing, and its status comes out here, before the output file is touched.
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), &appendToString, &png);
    if (status != CAIRO_STATUS_SUCCESS) {
        lastDisplayError_ = std::string("cannot render the tile: ") + cairo_status_to_string(status);
        return;
    }
    std::string error;
    lastDisplayError_ = writeFileAtomically(outputFile_, png, 0644, error) ? std::string() : error;
}

}  // namespace platform
