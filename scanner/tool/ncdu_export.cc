#include "ncdu_export.h"

#include <cinttypes>
#include <vector>

namespace {

std::uint64_t childrenTotal(const FileNodeHandle* node) {
    std::uint64_t total = 0;
    const int32_t count = getChildrenCount(node);
    for (int32_t i = 0; i < count; ++i) {
        FileNodeHandle* child = getChildNode(node, i);
        total += getNodeSize(child);
        releaseFileNode(child);
    }
    return total;
}

class ExportWriter {
public:
    ExportWriter(std::FILE* out, const NcduExportSettings& settings)
        : out_(out), sizeKey_(settings.allocatedSizes ? "dsize" : "asize") {}

    void header(std::int64_t timestamp) {
        std::fprintf(out_, "[1,2,{\"progname\":\"tarvo\",\"timestamp\":%" PRId64 "},\n", timestamp);
    }

    // Opens a folder's array with its info block; closeFolder ends it.
    void openFolder(std::string_view name, std::uint64_t ownSize) {
        std::fputc('[', out_);
        info(name, ownSize, false);
    }
    void closeFolder() { std::fputc(']', out_); }
    void file(std::string_view name, std::uint64_t size, bool readError) { info(name, size, readError); }
    // An item of a disk-usage scan, with both sizes and what ncdu records of it. withDevice
    // names the device, as ncdu does for the root.
    void measured(std::string_view name, const FileNodeFacts& facts, bool withDevice) {
        const std::string shown = ncduJsonString(name);
        if ((facts.flags & (TARVO_NODE_OTHER_FILE_SYSTEM | TARVO_NODE_SEEN_BEFORE)) != 0) {
            // As ncdu -x writes a folder it did not enter: an empty folder with its device.
            // "otherfs" is the name ncdu's import knows (its own export writes "othfs", which
            // its import takes for an excluded pattern).
            std::fprintf(out_, "[{\"name\":%s,\"dev\":%" PRIu64 ",\"excluded\":\"otherfs\"}]", shown.c_str(),
                         facts.device);
            return;
        }
        std::fprintf(out_, "{\"name\":%s,\"asize\":%" PRIu64 ",\"dsize\":%" PRIu64, shown.c_str(),
                     facts.ownApparentSize, facts.ownDiskUsage);
        if (withDevice) std::fprintf(out_, ",\"dev\":%" PRIu64, facts.device);
        if ((facts.flags & TARVO_NODE_HARD_LINK) != 0) {
            std::fprintf(out_, ",\"ino\":%" PRIu64 ",\"hlnkc\":true,\"nlink\":%" PRIu64, facts.inode, facts.linkCount);
        }
        if ((facts.flags & (TARVO_NODE_SYMLINK | TARVO_NODE_SPECIAL)) != 0) {
            std::fputs(",\"notreg\":true", out_);
        }
        if ((facts.flags & (TARVO_NODE_UNREADABLE_FOLDER | TARVO_NODE_NOT_EXAMINED)) != 0) {
            std::fputs(",\"read_error\":true", out_);
        }
        std::fputc('}', out_);
    }
    void openMeasuredFolder(std::string_view name, const FileNodeFacts& facts, bool withDevice) {
        std::fputc('[', out_);
        measured(name, facts, withDevice);
    }
    void separator() { std::fputs(",\n", out_); }
    void footer() { std::fputs("]\n", out_); }
    bool failed() const { return std::ferror(out_) != 0; }

private:
    void info(std::string_view name, std::uint64_t size, bool readError) {
        std::fprintf(out_, "{\"name\":%s,\"%s\":%" PRIu64 "%s}", ncduJsonString(name).c_str(), sizeKey_, size,
                     readError ? ",\"read_error\":true" : "");
    }

    std::FILE* out_;
    const char* sizeKey_;
};

// One open folder of the walk: its handle (owned unless it is the caller's root) and the next
// child to write.
struct OpenFolder {
    const FileNodeHandle* node;
    FileNodeHandle* owned;
    int32_t next = 0;
    int32_t count = 0;
};

}  // namespace

std::string ncduJsonString(std::string_view name) {
    std::string text = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    text += '"';
    return text;
}

ExportOutcome writeNcduExport(std::FILE* out, const FileNodeHandle* root, const NcduExportSettings& settings,
                              const CancellationToken* token) {
    ExportWriter writer(out, settings);
    writer.header(settings.timestamp);

    // The walk keeps one handle per open folder, never the tree; the root's handle is the
    // caller's. A loop rather than recursion, so no tree is too deep for the stack.
    std::vector<OpenFolder> open;
    // owned is null for the root.
    auto enter = [&](const FileNodeHandle* node, FileNodeHandle* owned, std::string_view name) {
        FileNodeFacts facts{};
        facts.size = sizeof facts;
        if (getNodeFacts(node, &facts) && (facts.flags & TARVO_NODE_MEASURED) != 0) {
            const bool excluded = (facts.flags & (TARVO_NODE_OTHER_FILE_SYSTEM | TARVO_NODE_SEEN_BEFORE)) != 0;
            if ((facts.flags & TARVO_NODE_FOLDER) != 0 && !excluded) {
                writer.openMeasuredFolder(name, facts, owned == nullptr);
                open.push_back({node, owned, 0, getChildrenCount(node)});
                return;
            }
            writer.measured(name, facts, false);
            releaseFileNode(owned);
            return;
        }
        const std::uint64_t size = getNodeSize(node);
        if (isNodeDirectory(node)) {
            const std::uint64_t children = childrenTotal(node);
            writer.openFolder(name, size > children ? size - children : 0);
            open.push_back({node, owned, 0, getChildrenCount(node)});
            return;
        }
        writer.file(name, size, owned != nullptr && size == 0);
        releaseFileNode(owned);
    };
    if (isNodeDirectory(root)) {
        enter(root, nullptr, settings.rootName);
    } else {
        // The format's top level must be a folder, so a single item goes inside its parent.
        const std::string_view rootName = settings.rootName;
        const std::size_t slash = rootName.rfind('/');
        const std::string_view parent = slash == 0 ? rootName.substr(0, 1) : rootName.substr(0, slash);
        writer.openFolder(slash == std::string_view::npos ? "." : parent, 0);
        writer.separator();
        FileNodeFacts facts{};
        facts.size = sizeof facts;
        if (getNodeFacts(root, &facts) && (facts.flags & TARVO_NODE_MEASURED) != 0) {
            writer.measured(rootName.substr(slash + 1), facts, false);
        } else {
            writer.file(rootName.substr(slash + 1), getNodeSize(root), false);
        }
        writer.closeFolder();
    }

    ExportOutcome outcome = ExportOutcome::written;
    while (!open.empty()) {
        if (isTokenCancelled(token)) {
            outcome = ExportOutcome::cancelled;
            break;
        }
        if (writer.failed()) break;
        OpenFolder& folder = open.back();
        if (folder.next == folder.count) {
            writer.closeFolder();
            releaseFileNode(folder.owned);
            open.pop_back();
            continue;
        }
        FileNodeHandle* child = getChildNode(folder.node, folder.next++);
        writer.separator();
        enter(child, child, getNodeName(child));
    }
    for (const OpenFolder& folder : open) releaseFileNode(folder.owned);
    if (outcome == ExportOutcome::cancelled) return outcome;
    writer.footer();
    if (std::fflush(out) != 0 || writer.failed()) return ExportOutcome::writeFailed;
    return ExportOutcome::written;
}
