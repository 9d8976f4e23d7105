#pragma once

#include <memory>

#include "image.h"

// The icon that brisel-dock shows for the application when it is given none: a blue disc with a
// white triangle, 128 pixels square.
std::shared_ptr<platform::NSImage> drawDefaultAppIcon();
