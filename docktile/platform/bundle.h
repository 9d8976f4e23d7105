#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "image.h"
#include "object.h"
#include "property_list.h"

namespace platform {

// The one C entry of a bundle's executable: makes an instance of the class of that name, or
// returns nullptr for a name it does not know. The caller owns the object and adopts it into a
// std::shared_ptr at once.
extern "C" using BundleMakeInstanceFunction = NSObject * (const char* className);
inline constexpr const char* kBundleMakeInstanceSymbol = "BriselBundleMakeInstance";

// A folder NAME.EXT/ holding Contents/Info.plist, the executable Contents/MacOS/<CFBundleExecutable>
// and resources in Contents/Resources/.
class NSBundle {
public:
    // The bundle at path, or nullptr when it has no Info.plist dictionary.
    static std::shared_ptr<NSBundle> bundleWithPath(const std::filesystem::path& path);

    // The bundle whose executable holds the class with this type information (found with dladdr),
    // or nullptr when that code is not inside a bundle's Contents/MacOS folder.
    static std::shared_ptr<NSBundle> bundleForClass(const std::type_info& aClass);

    const std::filesystem::path& bundlePath() const { return path_; }

    // The text under key in Info.plist, nullopt when it is missing or not text.
    std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const;

    // The PNG image Contents/Resources/<name>.png, or nullptr when there is none.
    std::shared_ptr<NSImage> imageForResource(const std::string& name) const;

    // Loads the executable and makes an instance of the class that Info.plist names as
    // NSPrincipalClass. The executable stays loaded for the life of the process: blocks that its
    // objects registered may still be called. nullptr with the reason in error on failure.
    std::shared_ptr<NSObject> makePrincipalObject(std::string& error) const;

private:
    NSBundle(std::filesystem::path path, PropertyList info);

    std::filesystem::path path_;
    PropertyList info_;
};

}  // namespace platform
