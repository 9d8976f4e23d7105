/*
 * Opens bundle folders and loads what they hold. Both factories end in bundleWithPath, which reads
 * Info.plist once into info_; later lookups use that copy and build their paths from path_.
 * makePrincipalObject takes the executable and class names from it, loads the code and asks its C
 * entry for the object.
 */
#include "bundle.h"

#include <dlfcn.h>

#include <system_error>

namespace platform {

namespace {

std::filesystem::path infoFile(const std::filesystem::path& bundle) { return bundle / "Contents" / "Info.plist"; }

}  // namespace

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::filesystem::path& path) {
    std::error_code error;
    // Made absolute so that a later change of the working folder doesn't affect path_.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return nullptr;
    }
    int readError = 0;
    std::optional<PropertyList> info = PropertyList::fromFile(infoFile(absolute), readError);
    if (!info || !info->isDictionary()) {
        return nullptr;
    }
    // The constructor is private, so std::make_shared couldn't call it.
    return std::shared_ptr<NSBundle>(new NSBundle(absolute, std::move(*info)));
}

std::shared_ptr<NSBundle> NSBundle::bundleForClass(const std::type_info& aClass) {
    Dl_info where{};
    // The type information lies in the binary that defines it, so its address leads dladdr to that
    // file.
    if (::dladdr(&aClass, &where) == 0 || where.dli_fname == nullptr) {
        return nullptr;
    }
    // For /x/Clock.ext/Contents/MacOS/Clock, macos is /x/Clock.ext/Contents/MacOS, contents is
    // /x/Clock.ext/Contents, and its parent is the bundle.
    const std::filesystem::path executable(where.dli_fname);
    const std::filesystem::path macos = executable.parent_path();
    const std::filesystem::path contents = macos.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents") {
        return nullptr;
    }
    return bundleWithPath(contents.parent_path());
}

NSBundle::NSBundle(std::filesystem::path path, PropertyList info) : path_(std::move(path)), info_(std::move(info)) {}

std::optional<std::string> NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
    const std::optional<PropertyList> value = info_.dictionaryItem(key);
    return value ? value->stringValue() : std::nullopt;
}

std::shared_ptr<NSImage> NSBundle::imageForResource(const std::string& name) const {
    // A slash could lead out of the Resources folder.
    if (name.empty() || name.find('/') != std::string::npos) {
        return nullptr;
    }
    return NSImage::imageWithContentsOfFile(path_ / "Contents" / "Resources" / (name + ".png"));
}

std::shared_ptr<NSObject> NSBundle::makePrincipalObject(std::string& error) const {
    const std::optional<std::string> executableName = objectForInfoDictionaryKey("CFBundleExecutable");
    const std::optional<std::string> className = objectForInfoDictionaryKey("NSPrincipalClass");
    if (!executableName || executableName->find('/') != std::string::npos || !className) {
        error = infoFile(path_).string() + " names no CFBundleExecutable or NSPrincipalClass";
        return nullptr;
    }
    // The slashes in this path make dlopen load exactly this file instead of searching the library
    // folders. RTLD_NOW makes an unresolved function fail here rather than at its first call.
    const std::filesystem::path executable = path_ / "Contents" / "MacOS" / *executableName;
    // Never closed: see makePrincipalObject's contract.
    void* handle = ::dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = ::dlerror();
        return nullptr;
    }
    auto* makeInstance = reinterpret_cast<BundleMakeInstanceFunction*>(::dlsym(handle, kBundleMakeInstanceSymbol));
    if (makeInstance == nullptr) {
        error = executable.string() + " has no entry " + kBundleMakeInstanceSymbol;
        return nullptr;
    }
    // A null result gives an empty pointer, which is returned with error set.
    std::shared_ptr<NSObject> object(makeInstance(className->c_str()));
    if (!object) {
        error = executable.string() + " cannot make an instance of " + *className;
    }
    return object;
}

}  // namespace platform
