/*
 * Maps a file system item's kind and name to a type identifier that carries its full list of
 * ancestors. The factory functions fix those lists, ofItem picks among the factories, and
 * conformsTo then answers by searching the list. No type looks up another, so an ancestor left out
 * of a factory's list is simply not conformed to.
 */
#include "content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "file_url.h"

namespace brisel::helper {
namespace {

// Extensions that make a directory a bundle (a package, not a folder).
constexpr std::array<std::string_view, 18> kBundleExtensions = {
    "app",  "appex",        "bundle", "component", "docktileplugin", "framework", "kext",  "mdimporter",
    "mpkg", "pkg",          "plugin", "prefpane",  "qlgenerator",    "rtfd",      "saver", "systemextension",
    "xpc",  "photoslibrary"};

// Taking each character as unsigned char matters because std::tolower is undefined for negative
// values, which bytes of non-ASCII names can be where char is signed.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

ContentType::ContentType(std::string identifier, std::vector<std::string> conformsTo)
    : identifier_(std::move(identifier)), conformsTo_(std::move(conformsTo)) {}

ContentType ContentType::item() { return {"public.item", {}}; }
ContentType ContentType::data() { return {"public.data", {"public.item"}}; }
ContentType ContentType::symbolicLink() { return {"public.symlink", {"public.item"}}; }
ContentType ContentType::folder() { return {"public.folder", {"public.directory", "public.item"}}; }
ContentType ContentType::package() { return {"com.apple.package", {"public.directory", "public.item"}}; }
ContentType ContentType::applicationBundle() {
    return {"com.apple.application-bundle",
            {"com.apple.application", "com.apple.package", "public.directory", "public.item"}};
}

// Only directories are judged by name: a directory "Foo.APP" is an application bundle, "Foo.kext"
// a package and "Foo.txt" a folder, while a regular file "Foo.app" is plain data.
ContentType ContentType::ofItem(ItemKind kind, const std::string& name) {
    switch (kind) {
        case ItemKind::directory: {
            const std::string extension = lowercased(splitPathExtension(name).extension);
            // This test comes before the table search because "app" is in the table too and would
            // otherwise give the more general package type.
            if (extension == "app") return applicationBundle();
            const bool bundle =
                std::find(kBundleExtensions.begin(), kBundleExtensions.end(), extension) != kBundleExtensions.end();
            return bundle ? package() : folder();
        }
        case ItemKind::regularFile:
            return data();
        case ItemKind::symbolicLink:
            return symbolicLink();
        case ItemKind::other:
            break;
    }
    return item();
}

// An application bundle conforms to package() but not to folder(), since "public.folder" is not
// among its ancestors.
bool ContentType::conformsTo(const ContentType& other) const {
    return identifier_ == other.identifier_ ||
           std::find(conformsTo_.begin(), conformsTo_.end(), other.identifier_) != conformsTo_.end();
}

}  // namespace brisel::helper
