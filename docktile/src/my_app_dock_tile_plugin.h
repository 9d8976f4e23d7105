#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dock_tile.h"
#include "dock_tile_plug_in.h"
#include "object.h"

// The bundle's principal class. Draws the Dock tile of "omvara.Brisel": the bundle's image
// "AppIconSmallOld" when the application's icon choice is "v1", the application's own icon for
// any other choice or none, and redraws whenever the application posts
// "omvara.Brisel.DockIconPreferenceChanged". Works on the main queue only, prints and logs
// nothing, and turns every problem into the application's own icon.
class MyAppDockTilePlugin_omvara_brisel final : public platform::NSObject, public platform::NSDockTilePlugIn {
public:
    MyAppDockTilePlugin_omvara_brisel();
    // Releases the fields. The observer stays registered; its block holds this object weakly and
    // does nothing once the object is gone. Only setDockTile removes it.
    ~MyAppDockTilePlugin_omvara_brisel() override;

    // Moves to the tile (nullptr: lets go of it), shows the current choice on it at once, and
    // keeps exactly one observer registered while there is a tile.
    void setDockTile(std::shared_ptr<platform::NSDockTile> tile) override;

private:
    // Shows the icon that the preference asks for on the tile and redraws it.
    void updateDockTile();
    // The icon choice as stored: the decoded text of a JSON string, or the stored text itself;
    // nullopt when there is no value or it is not text.
    std::optional<std::string> currentIconPreference() const;

    const std::string appID;    // the preferences application ID, and the notification's prefix
    const std::string iconKey;  // the preference key of the icon choice
    std::shared_ptr<platform::NSDockTile> dockTile;
    std::shared_ptr<platform::NSObject> observer;  // token of the registered observer
};
