/*
 * Loads PNG files into Cairo surfaces and hands each to an NSImage, which owns it and reads its
 * size from it.
 */
#include "image.h"

namespace platform {

std::shared_ptr<NSImage> NSImage::imageWithContentsOfFile(const std::filesystem::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    // Cairo reports a failed load with an error surface, not null, and that surface is released
    // too.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<NSImage>(surface);
}

NSImage::NSImage(cairo_surface_t* surface) : surface_(surface, &cairo_surface_destroy) {}

NSSize NSImage::size() const {
    return {static_cast<double>(cairo_image_surface_get_width(surface_.get())),
            static_cast<double>(cairo_image_surface_get_height(surface_.get()))};
}

}  // namespace platform
