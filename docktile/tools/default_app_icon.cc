/*
 * Paints two filled shapes, one over the other, on a transparent square: a disc of radius 58
 * around (64, 64), which leaves a margin of 6 pixels, then the triangle.
 */
#include "default_app_icon.h"

#include <cairo.h>

#include <cmath>

std::shared_ptr<platform::NSImage> drawDefaultAppIcon() {
    constexpr int kSide = 128;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* context = cairo_create(surface);

    cairo_arc(context, kSide / 2.0, kSide / 2.0, 58, 0, 2 * M_PI);
    cairo_pattern_t* disc = cairo_pattern_create_linear(0, 0, 0, kSide);
    cairo_pattern_add_color_stop_rgb(disc, 0, 0.35, 0.62, 0.98);
    cairo_pattern_add_color_stop_rgb(disc, 1, 0.10, 0.30, 0.78);
    cairo_set_source(context, disc);
    cairo_fill(context);
    // The context holds its own reference to the pattern.
    cairo_pattern_destroy(disc);

    // The corners average to about (64.7, 64), so the triangle looks centred on the disc.
    cairo_move_to(context, 50, 36);
    cairo_line_to(context, 94, 64);
    cairo_line_to(context, 50, 92);
    cairo_close_path(context);
    cairo_set_source_rgb(context, 1, 1, 1);
    cairo_fill(context);

    cairo_destroy(context);
    cairo_surface_flush(surface);
    return std::make_shared<platform::NSImage>(surface);
}
