/*
 * Paints an image centred in the view's frame. drawRect derives one factor per axis from the two
 * sizes, places the scaled image, then leaves the scaling to Cairo's transformation. The clips and
 * the transformation lie between save and restore, so the caller gets both back unchanged.
 */
#include "image_view.h"

#include <algorithm>

namespace platform {

void NSImageView::drawRect(cairo_t* context) const {
    if (!image_) {
        return;
    }
    const NSRect frame = this->frame();
    const NSSize imageSize = image_->size();
    // A zero size would divide by zero below or give Cairo a scale of 0, which puts the context in
    // an error state.
    if (imageSize.width <= 0 || imageSize.height <= 0 || frame.size.width <= 0 || frame.size.height <= 0) {
        return;
    }

    // A 64 by 32 image in a 128 by 128 frame gives 2 and 4: proportional up or down takes 2 for
    // both axes, proportional down takes 1.
    double scaleX = frame.size.width / imageSize.width;
    double scaleY = frame.size.height / imageSize.height;
    switch (scaling_) {
        case NSImageScaleProportionallyDown:
            scaleX = scaleY = std::min({1.0, scaleX, scaleY});
            break;
        case NSImageScaleAxesIndependently:
            break;
        case NSImageScaleNone:
            scaleX = scaleY = 1.0;
            break;
        case NSImageScaleProportionallyUpOrDown:
            scaleX = scaleY = std::min(scaleX, scaleY);
            break;
    }
    // Negative when the image is larger than the frame: 200 unscaled in 128 gives -36, and the
    // frame clip cuts the overhang.
    const double left = frame.origin.x + (frame.size.width - imageSize.width * scaleX) / 2;
    const double top = frame.origin.y + (frame.size.height - imageSize.height * scaleY) / 2;

    cairo_save(context);
    cairo_rectangle(context, frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    cairo_clip(context);
    cairo_translate(context, left, top);
    cairo_scale(context, scaleX, scaleY);
    // Clip to the image and pad its edge, so a scaled image keeps sharp borders instead of
    // fading into the transparent area around it.
    cairo_rectangle(context, 0, 0, imageSize.width, imageSize.height);
    cairo_clip(context);
    cairo_set_source_surface(context, image_->surface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(context), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_GOOD);
    cairo_paint(context);
    cairo_restore(context);
}

}  // namespace platform
