/*
 * Turns mount-table text into rows, then finds the row holding a path or classes a type name as a
 * network one. parseMountInfo splits each line on spaces first and decodes escapes afterwards, so
 * an escaped space cannot break a field in two. mountHolding returns a pointer into the caller's
 * vector, which must outlive it unchanged.
 */
#include "mountinfo.h"

#include <array>
#include <charconv>

namespace platform {
namespace {

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        // Runs of spaces yield no empty fields; the views point into the caller's text.
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

bool parseDevice(std::string_view field, unsigned& major, unsigned& minor) {
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    const char* end = field.data() + field.size();
    auto first = std::from_chars(field.data(), field.data() + colon, major);
    auto second = std::from_chars(field.data() + colon + 1, end, minor);
    // Each number must fill its whole side of the colon: "8:1" gives 8 and 1, while "8:1x" and
    // ":1" fail.
    return first.ec == std::errc() && first.ptr == field.data() + colon && second.ec == std::errc() &&
           second.ptr == end;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string decodeMountInfoEscapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three octal digits after the backslash; a shorter sequence is copied as it stands.
        // For "\040" the digits give 0 + 32 + 0, a space.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out.push_back(
                static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::vector<MountInfoRow> parseMountInfo(std::string_view text) {
    std::vector<MountInfoRow> rows;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline leaves text empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::vector<std::string_view> fields = splitFields(line);
        // Six fixed fields come first, so the search for "-" starts at index 6; with no optional
        // fields it stops there and the type is field 7.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // Drops blank lines and those with no "-" or nothing after it, so the indexing below stays
        // in range.
        if (fields.size() < 6 || separator + 1 >= fields.size()) continue;

        MountInfoRow row;
        if (!parseDevice(fields[2], row.major, row.minor)) continue;
        row.mountPoint = decodeMountInfoEscapes(fields[4]);
        row.fsTypeName = decodeMountInfoEscapes(fields[separator + 1]);
        rows.push_back(std::move(row));
    }
    return rows;
}

const MountInfoRow* mountHolding(const std::vector<MountInfoRow>& rows, std::string_view canonicalPath) {
    const MountInfoRow* best = nullptr;
    for (const MountInfoRow& row : rows) {
        std::string_view mount = row.mountPoint;
        // "/home" holds "/home/a" but not "/homework". "/" needs its own case because the
        // character after it is no slash.
        bool holds = mount == "/" || (canonicalPath.substr(0, mount.size()) == mount &&
                                      (canonicalPath.size() == mount.size() || canonicalPath[mount.size()] == '/'));
        if (holds && (best == nullptr || mount.size() >= best->mountPoint.size())) best = &row;
    }
    return best;
}

bool isNetworkFileSystem(std::string_view fsTypeName) {
    static constexpr std::array<std::string_view, 20> kNetworkTypes = {
        "nfs",    "nfs4",      "cifs",           "smb3",       "smbfs",       "ceph",        "9p",
        "afs",    "glusterfs", "fuse.glusterfs", "fuse.sshfs", "sshfs",       "ncpfs",       "coda",
        "lustre", "davfs",     "fuse.davfs2",    "fuse.s3fs",  "fuse.rclone", "fuse.cephfs",
    };
    // Whole names are compared, so "sshfs" and "fuse.sshfs" each need an entry.
    for (std::string_view type : kNetworkTypes) {
        if (type == fsTypeName) return true;
    }
    return false;
}

}  // namespace platform
