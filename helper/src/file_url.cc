/*
 * Does all path work on text alone; only a relative path needs outside help, from the current
 * directory. A FileURL stores one string that is empty or absolute, and its trailing slash is the
 * directory hint. Most operations take path(), which drops that slash, edit the result and put the
 * slash back where the hint must survive. The extension methods all rely on splitPathExtension, so
 * they agree on what counts as an extension.
 */
#include "file_url.h"

#include <vector>

#include "platform/current_directory.h"

namespace brisel::helper {
namespace {

bool endsWithSlash(std::string_view path) { return !path.empty() && path.back() == '/'; }

// True when `text` holds a space or a Unicode bidirectional control character
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), in UTF-8.
bool holdsSpaceOrDirectionControl(std::string_view text) {
    // Scanning byte by byte is enough, because UTF-8 continuation bytes never equal a space, 0xD8
    // or 0xE2. The length tests keep a sequence cut off at the end from being read past.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == ' ') return true;
        if (byte == 0xD8 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x9C) return true;
        if (byte == 0xE2 && i + 2 < text.size()) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) return true;
            if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return true;
        }
    }
    return false;
}

}  // namespace

SplitName splitPathExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {std::string(name), {}};
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = name.substr(dot + 1);
    // For "..x" the last dot is at index 1 and the base is ".", so there is no extension;
    // "a.tar.gz" splits into "a.tar" and "gz".
    const bool baseHasNonDot = base.find_first_not_of('.') != std::string_view::npos;
    if (!baseHasNonDot || extension.empty() || holdsSpaceOrDirectionControl(extension)) {
        return {std::string(name), {}};
    }
    return {std::string(base), std::string(extension)};
}

FileURL FileURL::fileURLWithPath(std::string_view path) {
    if (path.empty()) return FileURL();
    if (path.front() == '/') return FileURL(std::string(path));
    std::string absolute = platform::currentDirectory();
    if (!endsWithSlash(absolute)) absolute += '/';
    absolute += path;
    return FileURL(std::move(absolute));
}

// "/a/./b/../c" becomes "/a/c", and "/a/b/.." becomes "/a/". The components are views into path_,
// so no text is copied until the result is joined.
FileURL FileURL::standardized() const {
    if (path_.empty()) return *this;
    std::vector<std::string_view> components;
    std::string_view lastWritten;
    std::string_view rest = path_;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty pieces come from leading, doubled or trailing slashes; skipping them before
        // lastWritten is set lets "/a/.//" still count as ending in ".".
        if (component.empty()) continue;
        lastWritten = component;
        if (component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    // "a/." and "a/.." name folders, so they keep the directory hint.
    const bool directory = hasDirectoryPath() || lastWritten == "." || lastWritten == "..";
    std::string result;
    for (const std::string_view component : components) {
        result += '/';
        result += component;
    }
    // When no component is left, the result is the root, not the empty URL.
    if (result.empty() || directory) result += '/';
    return FileURL(std::move(result));
}

std::string FileURL::path() const {
    if (path_.size() > 1 && endsWithSlash(path_)) {
        // A path made only of slashes has no other character to find and becomes "/"; "/a//"
        // becomes "/a".
        const size_t end = path_.find_last_not_of('/');
        return end == std::string::npos ? std::string("/") : path_.substr(0, end + 1);
    }
    return path_;
}

bool FileURL::hasDirectoryPath() const { return endsWithSlash(path_); }

std::string FileURL::lastPathComponent() const {
    const std::string trimmed = path();
    if (trimmed.empty() || trimmed == "/") return trimmed;
    return trimmed.substr(trimmed.rfind('/') + 1);
}

std::string FileURL::pathExtension() const { return splitPathExtension(lastPathComponent()).extension; }

FileURL FileURL::deletingPathExtension() const {
    const std::string name = lastPathComponent();
    const SplitName split = splitPathExtension(name);
    // Returning early matters for a name such as "notes.", whose dot belongs to the name and must
    // not be cut off.
    if (split.extension.empty()) return *this;
    std::string trimmed = path();
    // The extra 1 is the dot: "/a/b.txt" has 8 characters, less 3 and 1 leaves "/a/b".
    trimmed.resize(trimmed.size() - split.extension.size() - 1);
    if (hasDirectoryPath()) trimmed += '/';
    return FileURL(std::move(trimmed));
}

FileURL FileURL::deletingLastPathComponent() const {
    const std::string trimmed = path();
    if (trimmed.empty() || trimmed == "/") return *this;
    // Keeping the slash makes the result a directory URL and turns "/a" into "/" instead of an
    // empty path.
    return FileURL(trimmed.substr(0, trimmed.rfind('/') + 1));
}

FileURL FileURL::appendingPathComponent(std::string_view component) const {
    std::string joined = path();
    if (joined.empty()) return FileURL::fileURLWithPath(component);
    // The root is the one path that still ends in a slash here, so it gets no second one.
    if (!endsWithSlash(joined)) joined += '/';
    joined += component;
    return FileURL(std::move(joined));
}

FileURL FileURL::appendingPathExtension(std::string_view extension) const {
    if (extension.empty() || path_.empty()) return *this;
    std::string extended = path();
    // The root has no name to extend; going on would produce a new item such as "/.txt".
    if (extended == "/") return *this;
    extended += '.';
    extended += extension;
    // The hint moves behind the extension: "/a/b/" with "txt" gives "/a/b.txt/".
    if (hasDirectoryPath()) extended += '/';
    return FileURL(std::move(extended));
}

}  // namespace brisel::helper
