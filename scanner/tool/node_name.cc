/*
 * Strips the parent prefix, then a slash if there: "/usr" under "/" gives "usr".
 */
#include "node_name.h"

std::string_view childName(std::string_view path, std::string_view parentPath) {
    if (!path.starts_with(parentPath)) return path;
    std::string_view name = path.substr(parentPath.size());
    if (name.starts_with('/')) name.remove_prefix(1);
    return name;
}
