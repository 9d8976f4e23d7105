#pragma once

#include <memory>

namespace platform {

class NSDockTile;

// What the Dock asks of a dock tile plug-in's principal class. The Dock offers no Dock menu
// message here: a plug-in that adds no menu items has nothing to answer.
class NSDockTilePlugIn {
public:
    virtual ~NSDockTilePlugIn();

    // The Dock hands over the tile to draw, and nullptr when it lets go of the plug-in.
    virtual void setDockTile(std::shared_ptr<NSDockTile> dockTile) = 0;
};

}  // namespace platform
