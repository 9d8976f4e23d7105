/*
 * Tells whether a value may stand where a method declares a type: nil passes for strings and file
 * URLs but not for a BOOL, which must be present.
 */
#include "ipc/value.h"

namespace brisel::helper::ipc {

bool valueHasType(const Value& value, ValueType type) {
    switch (type) {
        case ValueType::boolean:
            return std::holds_alternative<bool>(value);
        case ValueType::string:
            return std::holds_alternative<std::monostate>(value) || std::holds_alternative<std::string>(value);
        case ValueType::fileURL:
            return std::holds_alternative<std::monostate>(value) || std::holds_alternative<FileURLValue>(value);
    }
    return false;
}

}  // namespace brisel::helper::ipc
