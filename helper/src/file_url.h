#pragma once

#include <string>
#include <string_view>

namespace brisel::helper {

// A file URL: an absolute path plus the directory hint that a trailing slash
// carries. It follows the rules of the platform's file URLs closely enough for
// the trash work: lexical standardization, components and extensions.
//
// The extension rule (see `splitPathExtension`): the extension is the text after
// the last dot of the last component, and only counts when
//   - some character other than a dot comes before that dot (".hidden", "..x"
//     and "..." have none),
//   - the text after the dot is not empty ("notes." has none), and
//   - that text holds no space and no bidirectional control character.
// Otherwise the name has no extension and stays whole. Splitting a name and
// joining base, dot and extension again always gives the same name back, and a
// base name followed by " N" keeps the same extension when it is split again.
class FileURL {
public:
    // The empty URL: its path is empty and it names nothing.
    FileURL() = default;

    // A file URL for `path`. A relative path is taken relative to the process's
    // current directory; an empty path gives the empty URL. A trailing slash
    // marks a directory URL. Nothing is looked up on disk.
    static FileURL fileURLWithPath(std::string_view path);

    // The same URL with "." and ".." components and repeated slashes removed,
    // lexically (symbolic links are not resolved). ".." at the root stays there.
    FileURL standardized() const;

    // The path without a trailing slash ("/" for the root, "" for the empty URL).
    std::string path() const;
    // Whether the URL carries the directory hint (a trailing slash).
    bool hasDirectoryPath() const;
    bool isEmpty() const { return path_.empty(); }

    // The last component, ignoring a trailing slash; "/" for the root.
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    FileURL deletingPathExtension() const;
    // The folder that holds the last component, as a directory URL.
    FileURL deletingLastPathComponent() const;
    // Appends one component; the directory hint comes from the component itself
    // (a trailing slash), never from the disk.
    FileURL appendingPathComponent(std::string_view component) const;
    // Appends "." and `extension` to the last component; an empty extension
    // adds nothing, not even the dot.
    FileURL appendingPathExtension(std::string_view extension) const;

    bool operator==(const FileURL&) const = default;

private:
    explicit FileURL(std::string path) : path_(std::move(path)) {}

    // Absolute path, or empty; a trailing slash is the directory hint.
    std::string path_;
};

struct SplitName {
    std::string baseName;
    std::string extension;  // empty when the name has none
};

// Splits a last path component by the extension rule above.
SplitName splitPathExtension(std::string_view name);

}  // namespace brisel::helper
