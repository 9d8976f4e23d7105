/*
 * Wraps libplist nodes so that each PropertyList owns one whole tree. Values are made by the
 * factories or parsed by fromFile, and copying, reading an item and setting an item each duplicate
 * the node, so no two objects share one. The typed getters test the node's type first and convert
 * nothing. Moving leaves the source with a null node.
 */
#include "property_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

// A preferences or Info.plist file is a few kilobytes; anything near this is not one.
constexpr size_t kLargestFile = 64 * 1024 * 1024;

}  // namespace

PropertyList PropertyList::string(const std::string& text) { return PropertyList(plist_new_string(text.c_str())); }

PropertyList PropertyList::integer(std::int64_t number) {
    // libplist keeps the bits of a signed integer in its unsigned field.
    return PropertyList(plist_new_uint(static_cast<std::uint64_t>(number)));
}

PropertyList PropertyList::boolean(bool flag) { return PropertyList(plist_new_bool(flag ? 1 : 0)); }

PropertyList PropertyList::dictionary() { return PropertyList(plist_new_dict()); }

std::optional<PropertyList> PropertyList::fromFile(const std::filesystem::path& file, int& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string contents;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        // A signal that interrupts the read is no failure, so the same read is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Contents of exactly the limit pass, and one byte more fails with EFBIG. The limit also
        // keeps the size within the 32-bit length passed to libplist below.
        if (got < 0 || contents.size() + static_cast<size_t>(got) > kLargestFile) {
            error = got < 0 ? errno : EFBIG;
            ::close(fd);
            return std::nullopt;
        }
        contents.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);

    plist_t node = nullptr;
    plist_from_memory(contents.data(), static_cast<std::uint32_t>(contents.size()), &node);
    // Success is judged by the node alone, so whatever leaves it null counts as contents that do
    // not parse.
    if (node == nullptr) {
        error = EBADMSG;
        return std::nullopt;
    }
    return PropertyList(node);
}

PropertyList::PropertyList(plist_t node) : node_(node) {}

PropertyList::PropertyList(const PropertyList& other) : node_(plist_copy(other.node_)) {}

// The null left behind makes the source's destructor skip plist_free, so the node is freed once.
PropertyList::PropertyList(PropertyList&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}

// The argument is already a separate copy or a moved value, so one body serves both kinds of
// assignment and assigning an object to itself is harmless. The old node leaves with the parameter
// and is freed by its destructor.
PropertyList& PropertyList::operator=(PropertyList other) noexcept {
    std::swap(node_, other.node_);
    return *this;
}

PropertyList::~PropertyList() {
    if (node_ != nullptr) {
        plist_free(node_);
    }
}

std::optional<std::string> PropertyList::stringValue() const {
    if (plist_get_node_type(node_) != PLIST_STRING) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node_, &length);
    // The text still belongs to the node, so it is copied out, by the reported length.
    return std::string(text, static_cast<std::size_t>(length));
}

std::optional<std::int64_t> PropertyList::integerValue() const {
    if (plist_get_node_type(node_) != PLIST_UINT) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    plist_get_uint_val(node_, &bits);
    // Undoes the cast in integer: -1 is stored as 64 set bits and comes back as -1.
    return static_cast<std::int64_t>(bits);
}

std::optional<bool> PropertyList::booleanValue() const {
    if (plist_get_node_type(node_) != PLIST_BOOLEAN) {
        return std::nullopt;
    }
    std::uint8_t flag = 0;
    plist_get_bool_val(node_, &flag);
    return flag != 0;
}

bool PropertyList::isDictionary() const { return plist_get_node_type(node_) == PLIST_DICT; }

std::optional<PropertyList> PropertyList::dictionaryItem(const std::string& key) const {
    if (!isDictionary()) {
        return std::nullopt;
    }
    plist_t item = plist_dict_get_item(node_, key.c_str());
    if (item == nullptr) {
        return std::nullopt;
    }
    // libplist returns a pointer into this dictionary. The copy lets the result outlive the
    // dictionary and be freed on its own.
    return PropertyList(plist_copy(item));
}

void PropertyList::setDictionaryItem(const std::string& key, const PropertyList& value) {
    if (isDictionary()) {
        // The dictionary takes ownership of the node it is given, so it gets a copy and value
        // keeps its own.
        plist_dict_set_item(node_, key.c_str(), plist_copy(value.node_));
    }
}

void PropertyList::removeDictionaryItem(const std::string& key) {
    if (isDictionary()) {
        plist_dict_remove_item(node_, key.c_str());
    }
}

std::string PropertyList::toXml() const {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node_, &xml, &length);
    std::string text(xml != nullptr ? xml : "", length);
    // The buffer was allocated by libplist and goes back to it once the text is copied.
    plist_to_xml_free(xml);
    return text;
}

}  // namespace platform
