// Draws the bundle's alternative icon, "AppIconSmallOld": the application's older, warmer badge,
// a 128-pixel square, written as PNG to the path given.

#include <cairo.h>

#include <cmath>
#include <cstdio>

namespace {

// Paints the badge on an in-memory ARGB surface and saves that as a PNG. main makes the surface
// and hands its context to draw, which lays down the body through roundedSquare and then the ring
// and dot over it. The exit code is 2 for a wrong argument count, 1 for a failed write and 0
// otherwise.
constexpr int kSide = 128;

// Cairo's y axis points down, so the corners run clockwise from the top right, and cairo_arc adds
// the straight side from the previous corner. With inset 6 and radius 26, low is 6, high is 122
// and the first centre is (96, 32).
void roundedSquare(cairo_t* context, double inset, double radius) {
    const double low = inset;
    const double high = kSide - inset;
    cairo_new_sub_path(context);
    cairo_arc(context, high - radius, low + radius, radius, -M_PI / 2, 0);
    cairo_arc(context, high - radius, high - radius, radius, 0, M_PI / 2);
    cairo_arc(context, low + radius, high - radius, radius, M_PI / 2, M_PI);
    cairo_arc(context, low + radius, low + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(context);
}

void draw(cairo_t* context) {
    // Amber to brown body.
    roundedSquare(context, 6, 26);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, kSide);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.98, 0.72, 0.30);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.62, 0.30, 0.10);
    cairo_set_source(context, body);
    // Keeps the path, so that the stroke below outlines the same shape.
    cairo_fill_preserve(context);
    cairo_pattern_destroy(body);
    cairo_set_source_rgb(context, 0.40, 0.18, 0.05);
    cairo_set_line_width(context, 3);
    cairo_stroke(context);

    // A cream ring around a cream dot.
    cairo_set_source_rgb(context, 1.0, 0.95, 0.82);
    // At radius 34 this width covers 28.5 to 39.5, which leaves a gap of 14.5 around the dot.
    cairo_set_line_width(context, 11);
    cairo_arc(context, kSide / 2.0, kSide / 2.0, 34, 0, 2 * M_PI);
    cairo_stroke(context);
    cairo_arc(context, kSide / 2.0, kSide / 2.0, 14, 0, 2 * M_PI);
    cairo_fill(context);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_app_icon_small_old OUTPUT.png\n");
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* context = cairo_create(surface);
    draw(context);
    cairo_destroy(context);
    // A surface that could not be created carries its error, and the write returns it.
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "draw_app_icon_small_old: cannot write %s: %s\n", argv[1], cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
