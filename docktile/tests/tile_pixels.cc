/*
 * Turns images into plain pixel arrays that tests can compare, and makes the pictures to compare
 * with. solidImage supplies flat input images, and renderReferenceTile draws a tile through
 * NSDockTile into the scratch folder, then reads it back with readTilePixels. A reference thus
 * passes through the same PNG decoding as a tile under test, and needs TestEnvironment to have
 * been set up.
 */
#include "tile_pixels.h"

#include <cairo.h>

#include <cstring>

#include "dock_tile.h"
#include "image_view.h"
#include "test_environment.h"

using namespace platform;

void PrintTo(const TilePixels& pixels, std::ostream* out) { *out << pixels.width << "x" << pixels.height << " tile"; }

std::optional<TilePixels> readTilePixels(const std::filesystem::path& png) {
    const std::shared_ptr<NSImage> image = NSImage::imageWithContentsOfFile(png);
    if (!image) {
        return std::nullopt;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(image->surface()),
                                   cairo_image_surface_get_height(image->surface()));
    cairo_t* context = cairo_create(surface);
    cairo_set_source_surface(context, image->surface(), 0, 0);
    // SOURCE copies colour and alpha as they stand instead of blending. Redrawing into ARGB32
    // gives one 32-bit word per pixel whatever format the PNG was decoded to.
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context);
    cairo_destroy(context);
    cairo_surface_flush(surface);

    TilePixels pixels;
    pixels.width = cairo_image_surface_get_width(surface);
    pixels.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    pixels.argb.resize(static_cast<size_t>(pixels.width * pixels.height));
    // Source rows start at multiples of cairo's stride, while the copies are packed at y * width,
    // the layout that at() and the comparison rely on.
    for (int y = 0; y < pixels.height; ++y) {
        std::memcpy(&pixels.argb[static_cast<size_t>(y * pixels.width)], data + y * stride,
                    static_cast<size_t>(pixels.width) * sizeof(std::uint32_t));
    }
    cairo_surface_destroy(surface);
    return pixels;
}

std::shared_ptr<NSImage> solidImage(int width, int height, std::uint32_t rgb) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* context = cairo_create(surface);
    // Each byte becomes a fraction of one: 0xff8000 gives red 1.0, green 128/255 and blue 0.
    cairo_set_source_rgb(context, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
    cairo_paint(context);
    cairo_destroy(context);
    cairo_surface_flush(surface);
    return std::make_shared<NSImage>(surface);
}

TilePixels renderReferenceTile(NSSize size, std::shared_ptr<NSImage> applicationIcon,
                               std::shared_ptr<NSImage> content) {
    const std::filesystem::path file = TestEnvironment::scratch() / "reference.png";
    NSDockTile tile(size, file, std::move(applicationIcon));
    if (content) {
        auto view = std::make_shared<NSImageView>(NSRect{{0, 0}, size});
        view->setImage(std::move(content));
        view->setImageScaling(NSImageScaleProportionallyUpOrDown);
        tile.setContentView(view);
    }
    tile.display();
    // A tile that can't be read back becomes the 0x0 default, which equals no tile that has
    // pixels.
    return readTilePixels(file).value_or(TilePixels{});
}
