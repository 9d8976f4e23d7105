#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// One property-list value of any type (string, integer, Boolean, dictionary, ...), owned. Values
// keep the type they were stored with: a string is never read as a number or the other way round.
class PropertyList {
public:
    static PropertyList string(const std::string& text);
    static PropertyList integer(std::int64_t number);
    static PropertyList boolean(bool flag);
    static PropertyList dictionary();

    // Reads an XML (or binary) property-list file. On failure: nullopt, and error is the errno of
    // the failed read (ENOENT for a missing file) or EBADMSG for contents that do not parse.
    static std::optional<PropertyList> fromFile(const std::filesystem::path& file, int& error);

    // Takes ownership of a node that nothing else owns; null is not allowed.
    explicit PropertyList(plist_t node);
    PropertyList(const PropertyList& other);
    PropertyList(PropertyList&& other) noexcept;
    PropertyList& operator=(PropertyList other) noexcept;
    ~PropertyList();

    // The value itself when it has that type, otherwise nullopt.
    std::optional<std::string> stringValue() const;
    std::optional<std::int64_t> integerValue() const;
    std::optional<bool> booleanValue() const;

    bool isDictionary() const;
    // A copy of the item under key, nullopt when there is none or this is not a dictionary.
    std::optional<PropertyList> dictionaryItem(const std::string& key) const;
    // These two change a dictionary and do nothing to any other value.
    void setDictionaryItem(const std::string& key, const PropertyList& value);
    void removeDictionaryItem(const std::string& key);

    std::string toXml() const;

private:
    plist_t node_;
};

}  // namespace platform
