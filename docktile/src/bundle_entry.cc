// The executable's only exported symbol: the bundle loader's way in.

#include <new>
#include <string_view>

#include "bundle.h"
#include "my_app_dock_tile_plugin.h"

extern "C" __attribute__((visibility("default"))) platform::NSObject* BriselBundleMakeInstance(const char* className) {
    if (className != nullptr && std::string_view(className) == "MyAppDockTilePlugin_omvara_brisel") {
        return new (std::nothrow) MyAppDockTilePlugin_omvara_brisel();
    }
    return nullptr;
}
