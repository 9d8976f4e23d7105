#include "codesign/code_signature.h"

#include <plist/plist.h>

#include <cstring>
#include <memory>

namespace brisel::helper {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};

std::optional<std::string> stringOf(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr || std::strlen(text) != length) return std::nullopt;
  return std::string(text, length);
}

std::optional<CertificateFields> certificateOf(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DICT) return std::nullopt;
  CertificateFields certificate;
  if (plist_t extensions = plist_dict_get_item(node, "Extensions")) {
    if (plist_get_node_type(extensions) != PLIST_ARRAY) return std::nullopt;
    for (uint32_t i = 0; i < plist_array_get_size(extensions); ++i) {
      auto oid = stringOf(plist_array_get_item(extensions, i));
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
      free(key);
      auto text = stringOf(value);
      if (!text) {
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
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  plist_t parsed = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
  const std::unique_ptr<void, PlistFree> root(parsed);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

  CodeSignature signature;
  auto identifier = stringOf(plist_dict_get_item(root.get(), "Identifier"));
  if (!identifier || identifier->empty()) return std::nullopt;
  signature.identifier = std::move(*identifier);
  if (plist_t team = plist_dict_get_item(root.get(), "TeamIdentifier")) {
    auto text = stringOf(team);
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
  return signature;
}

}  // namespace brisel::helper
