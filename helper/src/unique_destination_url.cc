#include "unique_destination_url.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "trailing_number.h"
#include "trailing_number_pattern.h"

namespace brisel::helper {
namespace {

// A base name that can't stand alone as a candidate: it would name the folder
// itself, its parent, or (with an extension) a sibling of the folder.
bool unusableAlone(const std::string& baseName) { return baseName.empty() || baseName == "." || baseName == ".."; }

// Tries "base", "base N+1", ... from `counter` on and returns the first free
// candidate, or none when the counter reaches the largest signed 64-bit value
// without one. The unnumbered name is skipped when it can't stand alone.
std::optional<FileURL> firstFreeCandidate(const FolderContents& contents, const FileURL& folder,
                                          const std::string& baseName, const std::string& extension,
                                          std::int64_t counter) {
    for (;;) {
        if (counter != 0 || !unusableAlone(baseName)) {
            const std::string name = counter == 0 ? baseName : baseName + " " + std::to_string(counter);
            const FileURL candidate = folder.appendingPathComponent(name).appendingPathExtension(extension);
            if (!contents.nameIsTaken(candidate.lastPathComponent())) return candidate;
        }
        if (counter == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
        ++counter;
    }
}

}  // namespace

bool contentTypeConforms(const FolderContents& folder, const FileURL& url, const std::vector<ContentType>& types) {
    const auto type = folder.contentTypeOfItem(url.lastPathComponent());
    if (!type) return false;
    for (const ContentType& candidate : types) {
        if (type->conformsTo(candidate)) return true;
    }
    return false;
}

FileURL uniqueDestinationURL(const FolderContents& contents, const FileURL& preferred) {
    if (!contents.nameIsTaken(preferred.lastPathComponent())) return preferred;

    std::string extension = preferred.pathExtension();
    std::string baseName = preferred.deletingPathExtension().lastPathComponent();
    // The item already at the preferred place decides: a folder keeps its whole
    // name ("Photos.2023 1"); files and packages are numbered before the extension.
    if (contentTypeConforms(contents, preferred, {ContentType::folder()})) {
        baseName = preferred.lastPathComponent();
        extension.clear();
    }

    const FileURL folder = preferred.deletingLastPathComponent();
    const auto number = trailingNumber(baseName);
    if (number) {
        const std::string unnumbered = TrailingNumberPattern().removingMatches(baseName);
        if (auto free = firstFreeCandidate(contents, folder, unnumbered, extension, *number)) return *free;
        // Every number above the recognised one is taken up to the counter's
        // limit: number the whole name instead, as for a number too large to read.
    }
    if (auto free = firstFreeCandidate(contents, folder, baseName, extension, 0)) return *free;
    // Unreachable in practice (2^63 taken names); the move then reports the
    // preferred name as taken.
    return preferred;
}

}  // namespace brisel::helper
