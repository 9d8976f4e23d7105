#pragma once

#include "dock_tile.h"

// A tile that counts its redraws, so a test can tell one redraw from two, or from none.
class CountingDockTile : public platform::NSDockTile {
public:
    using NSDockTile::NSDockTile;

    void display() override {
        ++displays;
        NSDockTile::display();
    }

    int displays = 0;
};
