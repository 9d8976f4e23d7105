/*
 * Turns the property list of a program's signature section into a CodeSignature. fromPropertyList
 * parses the bytes, reads the top-level strings and hands each entry of the certificate array to
 * certificateOf, whose result is appended in array order, so leaf-to-root positions carry over. A
 * present but mistyped field rejects the whole signature instead of being skipped, so no caller
 * sees a partly read one.
 */
#include "codesign/code_signature.h"

#include <cstdlib>

#include "property_list.h"

namespace brisel::helper {
namespace {

// None means a malformed certificate, while a dictionary with neither key gives a certificate with
// empty lists.
std::optional<CertificateFields> certificateOf(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_DICT) return std::nullopt;
    CertificateFields certificate;
    if (plist_t extensions = plist_dict_get_item(node, "Extensions")) {
        if (plist_get_node_type(extensions) != PLIST_ARRAY) return std::nullopt;
        for (uint32_t i = 0; i < plist_array_get_size(extensions); ++i) {
            auto oid = stringValue(plist_array_get_item(extensions, i));
            if (!oid) return std::nullopt;
            certificate.extensions.push_back(std::move(*oid));
        }
    }
    if (plist_t subject = plist_dict_get_item(node, "Subject")) {
        if (plist_get_node_type(subject) != PLIST_DICT) return std::nullopt;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(subject, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(subject, iterator, &key, &value);
            if (key == nullptr) break;
            std::string attribute(key);
            // The key is a copy that belongs to the caller, so it is freed once the string holds
            // its text; the value still belongs to the tree.
            free(key);
            auto text = stringValue(value);
            if (!text) {
                // The iterator is a separate allocation, so this early return has to free it as
                // well.
                free(iterator);
                return std::nullopt;
            }
            certificate.subject.emplace_back(std::move(attribute), std::move(*text));
        }
        free(iterator);
    }
    return certificate;
}

}  // namespace

std::optional<CodeSignature> CodeSignature::fromPropertyList(std::string_view bytes) {
    const Plist root = parsePropertyList(bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

    CodeSignature signature;
    auto identifier = stringValue(plist_dict_get_item(root.get(), "Identifier"));
    if (!identifier || identifier->empty()) return std::nullopt;
    signature.identifier = std::move(*identifier);
    // The team is optional: without the key, teamIdentifier stays empty and parsing goes on.
    if (plist_t team = plist_dict_get_item(root.get(), "TeamIdentifier")) {
        auto text = stringValue(team);
        if (!text) return std::nullopt;
        signature.teamIdentifier = std::move(*text);
    }
    if (plist_t certificates = plist_dict_get_item(root.get(), "Certificates")) {
        if (plist_get_node_type(certificates) != PLIST_ARRAY) return std::nullopt;
        for (uint32_t i = 0; i < plist_array_get_size(certificates); ++i) {
            auto certificate = certificateOf(plist_array_get_item(certificates, i));
            if (!certificate) return std::nullopt;
            signature.certificates.push_back(std::move(*certificate));
        }
    }
    // The anchored flag is still false here, since nothing in the property list sets it.
    return signature;
}

}  // namespace brisel::helper
