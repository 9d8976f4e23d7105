#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "geometry.h"
#include "image.h"
#include "view.h"

namespace platform {

// The Dock's tile for one application. Instead of a place in the Dock it has a PNG file, which
// each display replaces whole.
class NSDockTile {
public:
    // size: the tile's size in pixels. applicationIcon: what the tile shows without a content
    // view; with none, such a tile stays transparent.
    NSDockTile(NSSize size, std::filesystem::path outputFile, std::shared_ptr<NSImage> applicationIcon);
    virtual ~NSDockTile() = default;
    NSDockTile(const NSDockTile&) = delete;
    NSDockTile& operator=(const NSDockTile&) = delete;

    NSSize size() const { return size_; }
    const std::filesystem::path& outputFile() const { return outputFile_; }

    // The view that display shows; nullptr brings back the application's own icon.
    void setContentView(std::shared_ptr<NSView> view) { contentView_ = std::move(view); }
    const std::shared_ptr<NSView>& contentView() const { return contentView_; }

    // Renders the content view, or the application's icon scaled to fit and centred when there is
    // none, and replaces the output file with it. A reader of the file never sees half an image.
    // Hosts may override it to learn of each redraw; an override must call this one.
    virtual void display();

    // Empty after a display that wrote the file, else why the last one did not.
    const std::string& lastDisplayError() const { return lastDisplayError_; }

private:
    NSSize size_;
    std::filesystem::path outputFile_;
    std::shared_ptr<NSImage> applicationIcon_;
    std::shared_ptr<NSView> contentView_;
    std::string lastDisplayError_;
};

}  // namespace platform
