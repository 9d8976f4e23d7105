#include "dock_tile_plug_in.h"

namespace platform {

// Defined here so that the protocol's type information is one object for the host and every
// bundle: the host finds the protocol in a bundle's object with dynamic_pointer_cast.
NSDockTilePlugIn::~NSDockTilePlugIn() = default;

}  // namespace platform
