/*
 * Converts invocations, nonces and replies to and from binary property lists. Encoding checks all
 * text first and then builds a tree that Plist owns while toBinary serializes it; decoding goes
 * through fromBinary, checks the exact number of keys and then reads each one. Both directions
 * share the same text and path rules, so what one side agrees to write the other can read.
 * Failures come back as nullopt, and a single bad value rejects its whole message.
 */
#include "ipc/message_codec.h"

#include <algorithm>
#include <cstdlib>

#include "property_list.h"

namespace brisel::helper::ipc {
namespace {

using helper::Plist;
using helper::stringValue;

constexpr std::string_view kBinaryMagic = "bplist00";

// Whether `text` is well-formed UTF-8 (shortest forms only, no surrogates,
// nothing above U+10FFFF) without a NUL byte: what libplist carries unchanged.
bool isWireText(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the sequence length, its payload bits and the smallest code point
        // that needs that length. For C3 A9 the payload starts as 3, and the next byte makes it (3
        // << 6) | 0x29 = 0xE9, which is at least 0x80 and so accepted.
        size_t length = 0;
        char32_t codePoint = 0;
        char32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, codePoint = lead & 0x1Fu, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, codePoint = lead & 0x0Fu, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, codePoint = lead & 0x07u, smallest = 0x10000;
        } else {
            return false;
        }
        // Since i is below the size here, the subtraction can't wrap; it keeps the loop below from
        // reading past the end of a truncated sequence.
        if (text.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // The lower bound refuses overlong forms: C0 80 decodes to 0, below 0x80, so a NUL can't
        // slip through in two bytes.
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> wireString(plist_t node) {
    auto text = stringValue(node);
    if (!text || !isWireText(*text)) return std::nullopt;
    return text;
}

// A file URL needs an absolute path as well as clean text, the same condition decodeValue sets.
// Nil and BOOL values hold no text and always pass.
bool isEncodable(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return isWireText(*text);
    if (const auto* url = std::get_if<FileURLValue>(&value)) {
        return isWireText(url->path) && !url->path.empty() && url->path.front() == '/';
    }
    return true;
}

bool areEncodable(const std::vector<Value>& values) {
    return std::all_of(values.begin(), values.end(), [](const Value& value) { return isEncodable(value); });
}

// Expects a value that isEncodable accepted, because c_str() would cut a string at an embedded
// NUL. A BOOL returns before the dictionary is allocated, and nil leaves the dictionary empty. The
// caller owns the returned node until a container takes it over.
plist_t encodeValue(const Value& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return plist_new_bool(*flag ? 1 : 0);
    plist_t dict = plist_new_dict();
    if (const auto* text = std::get_if<std::string>(&value)) {
        plist_dict_set_item(dict, "NSString", plist_new_string(text->c_str()));
    } else if (const auto* url = std::get_if<FileURLValue>(&value)) {
        plist_dict_set_item(dict, "NSURL", plist_new_string(url->path.c_str()));
    }
    return dict;
}

plist_t encodeValues(const std::vector<Value>& values) {
    plist_t array = plist_new_array();
    for (const Value& value : values) plist_array_append_item(array, encodeValue(value));
    return array;
}

// Copies bytes that libplist allocated, and frees them.
std::string adoptBytes(char* bytes, uint64_t length) {
    // A null pointer becomes an empty string; constructing from null would be undefined, while
    // free accepts it.
    std::string result(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    free(bytes);
    return result;
}

std::string toBinary(plist_t root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    return adoptBytes(bytes, length);
}

Plist fromBinary(std::string_view bytes) {
    // The magic check keeps libplist from being handed another property list format. The size
    // limit applies before any parsing and also makes the narrowing cast to uint32_t lossless. If
    // parsing yields no tree, root stays null, and isDictWithSize turns that into a decoding
    // failure.
    if (bytes.size() < kBinaryMagic.size() || bytes.substr(0, kBinaryMagic.size()) != kBinaryMagic ||
        bytes.size() > kMaximumMessageSize) {
        return nullptr;
    }
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return Plist(root);
}

std::optional<Value> decodeValue(plist_t node) {
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_BOOLEAN) {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value(flag != 0);
    }
    if (type != PLIST_DICT) return std::nullopt;
    // The size is settled before any key is looked up: no entries mean nil, and a dictionary
    // holding both NSString and NSURL is refused instead of being read as whichever comes first.
    const uint32_t size = plist_dict_get_size(node);
    if (size == 0) return Value();
    if (size != 1) return std::nullopt;
    if (auto text = wireString(plist_dict_get_item(node, "NSString"))) return Value(std::move(*text));
    if (auto path = wireString(plist_dict_get_item(node, "NSURL")); path && !path->empty() && path->front() == '/') {
        return Value(FileURLValue{std::move(*path)});
    }
    return std::nullopt;
}

// Keeps the array's order, since arguments are matched to their declared types by position. An
// empty array is valid and gives an empty vector.
std::optional<std::vector<Value>> decodeValues(plist_t array) {
    if (array == nullptr || plist_get_node_type(array) != PLIST_ARRAY) return std::nullopt;
    std::vector<Value> values;
    const uint32_t size = plist_array_get_size(array);
    for (uint32_t i = 0; i < size; ++i) {
        auto value = decodeValue(plist_array_get_item(array, i));
        if (!value) return std::nullopt;
        values.push_back(std::move(*value));
    }
    return values;
}

// Together with a successful lookup of every expected key, the exact size proves that there is no
// extra key.
bool isDictWithSize(plist_t node, uint32_t size) {
    return node != nullptr && plist_get_node_type(node) == PLIST_DICT && plist_dict_get_size(node) == size;
}

}  // namespace

std::optional<std::string> encodeInvocation(const Invocation& invocation) {
    if (!isWireText(invocation.selector) || !isWireText(invocation.typeEncoding) ||
        !areEncodable(invocation.arguments)) {
        return std::nullopt;
    }
    Plist root(plist_new_dict());
    plist_dict_set_item(root.get(), "selector", plist_new_string(invocation.selector.c_str()));
    plist_dict_set_item(root.get(), "signature", plist_new_string(invocation.typeEncoding.c_str()));
    plist_dict_set_item(root.get(), "arguments", encodeValues(invocation.arguments));
    return toBinary(root.get());
}

// Checks only the shape of the message. Whether the selector exists and the arguments suit it is
// left to Interface::methodFor.
std::optional<Invocation> decodeInvocation(std::string_view bytes) {
    const Plist root = fromBinary(bytes);
    if (!isDictWithSize(root.get(), 3)) return std::nullopt;
    auto selector = wireString(plist_dict_get_item(root.get(), "selector"));
    auto typeEncoding = wireString(plist_dict_get_item(root.get(), "signature"));
    auto arguments = decodeValues(plist_dict_get_item(root.get(), "arguments"));
    if (!selector || !typeEncoding || !arguments) return std::nullopt;
    return Invocation{std::move(*selector), std::move(*typeEncoding), std::move(*arguments)};
}

std::string encodeNonce(std::string_view nonce) {
    Plist root(plist_new_dict());
    // A data node carries arbitrary bytes, including NUL, so the nonce needs none of the text
    // checks that strings go through.
    plist_dict_set_item(root.get(), "nonce", plist_new_data(nonce.data(), nonce.size()));
    return toBinary(root.get());
}

std::optional<std::string> decodeNonce(std::string_view bytes) {
    const Plist root = fromBinary(bytes);
    if (!isDictWithSize(root.get(), 1)) return std::nullopt;
    plist_t nonce = plist_dict_get_item(root.get(), "nonce");
    if (nonce == nullptr || plist_get_node_type(nonce) != PLIST_DATA) return std::nullopt;
    char* data = nullptr;
    uint64_t length = 0;
    plist_get_data_val(nonce, &data, &length);
    return adoptBytes(data, length);
}

std::optional<std::string> encodeReply(const std::vector<Value>& values) {
    if (!areEncodable(values)) return std::nullopt;
    Plist root(plist_new_dict());
    plist_dict_set_item(root.get(), "reply", encodeValues(values));
    return toBinary(root.get());
}

std::optional<std::vector<Value>> decodeReply(std::string_view bytes) {
    const Plist root = fromBinary(bytes);
    if (!isDictWithSize(root.get(), 1)) return std::nullopt;
    return decodeValues(plist_dict_get_item(root.get(), "reply"));
}

}  // namespace brisel::helper::ipc
