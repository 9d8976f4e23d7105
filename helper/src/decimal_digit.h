#pragma once

namespace brisel::helper {

// True for every Unicode decimal digit (general category Nd), which is what
// "\d" matches in the regular-expression syntax the naming rule comes from.
bool isUnicodeDecimalDigit(char32_t codePoint);

}  // namespace brisel::helper
