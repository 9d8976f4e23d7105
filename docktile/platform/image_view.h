#pragma once

#include <memory>

#include "image.h"
#include "view.h"

namespace platform {

// How an image view fits its image into its frame; the values are the platform's own.
enum NSImageScaling : int {
    NSImageScaleProportionallyDown = 0,
    NSImageScaleAxesIndependently = 1,
    NSImageScaleNone = 2,
    NSImageScaleProportionallyUpOrDown = 3,
};

// A view that shows one image, centred in its frame and scaled as its image scaling says.
class NSImageView : public NSView {
public:
    explicit NSImageView(NSRect frame) : NSView(frame) {}

    void setImage(std::shared_ptr<NSImage> image) { image_ = std::move(image); }
    void setImageScaling(NSImageScaling scaling) { scaling_ = scaling; }

    void drawRect(cairo_t* context) const override;

private:
    std::shared_ptr<NSImage> image_;
    NSImageScaling scaling_ = NSImageScaleProportionallyDown;
};

}  // namespace platform
