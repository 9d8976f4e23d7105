#pragma once

#include <string>
#include <variant>
#include <vector>

namespace brisel::helper::ipc {

// A file URL as it crosses the connection: its absolute path, with a trailing
// slash when it names a folder.
struct FileURLValue {
    std::string path;
    bool operator==(const FileURLValue&) const = default;
};

// One argument or reply value: nil, a BOOL, a string or a file URL.
using Value = std::variant<std::monostate, bool, std::string, FileURLValue>;

// The type a method declares for one argument or reply value. Strings and URLs
// are objects and may be nil; a BOOL never is.
enum class ValueType { boolean, string, fileURL };

bool valueHasType(const Value& value, ValueType type);

// One message as it arrives: the selector, its method type encoding and the
// arguments before the reply block (the reply block itself does not travel;
// the reply message stands for its call).
struct Invocation {
    std::string selector;
    std::string typeEncoding;
    std::vector<Value> arguments;
};

}  // namespace brisel::helper::ipc
