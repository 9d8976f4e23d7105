#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brisel::helper {

enum class ItemKind { directory, regularFile, symbolicLink, other };

// A uniform type identifier with the types it conforms to. Only the few types
// that the trash work tells apart are known: folders, packages and the rest.
class ContentType {
public:
    static ContentType folder();
    static ContentType package();
    static ContentType applicationBundle();
    static ContentType data();
    static ContentType symbolicLink();
    static ContentType item();

    // The type of an item of `kind` whose last path component is `name`: a
    // directory is a folder unless its extension names a bundle type, which
    // makes it a package.
    static ContentType ofItem(ItemKind kind, const std::string& name);

    const std::string& identifier() const { return identifier_; }
    // True when this type is `other` or descends from it.
    bool conformsTo(const ContentType& other) const;

private:
    ContentType(std::string identifier, std::vector<std::string> conformsTo);

    std::string identifier_;
    std::vector<std::string> conformsTo_;  // every ancestor, nearest first
};

}  // namespace brisel::helper
