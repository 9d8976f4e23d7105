#pragma once

#include <cairo.h>

#include "geometry.h"

namespace platform {

// Something a tile can show: a rectangle of the tile that the view paints itself.
class NSView {
public:
    explicit NSView(NSRect frame) : frame_(frame) {}
    virtual ~NSView() = default;
    NSView(const NSView&) = delete;
    NSView& operator=(const NSView&) = delete;

    NSRect frame() const { return frame_; }

    // Paints the view into its frame on a context whose origin is the tile's top-left corner.
    virtual void drawRect(cairo_t* context) const = 0;

private:
    NSRect frame_;
};

}  // namespace platform
