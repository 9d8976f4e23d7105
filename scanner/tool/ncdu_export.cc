#include "ncdu_export.h"

#include <cinttypes>
#include <vector>

#include "node_name.h"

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
        std::fprintf(out_, "[1,2,{\"progname\":\"tarvo\",\"timestamp\":%" PRId64 "},\n",
                     timestamp);
    }

    // Opens a folder's array with its info block; closeFolder ends it.
    void openFolder(std::string_view name, std::uint64_t ownSize) {
        std::fputc('[', out_);
        info(name, ownSize, false);
    }
    void closeFolder() { std::fputc(']', out_); }
    void file(std::string_view name, std::uint64_t size, bool readError) {
        info(name, size, readError);
    }
    void separator() { std::fputs(",\n", out_); }
    void footer() { std::fputs("]\n", out_); }
    bool failed() const { return std::ferror(out_) != 0; }

private:
    void info(std::string_view name, std::uint64_t size, bool readError) {
        std::fprintf(out_, "{\"name\":%s,\"%s\":%" PRIu64 "%s}", ncduJsonString(name).c_str(),
                     sizeKey_, size, readError ? ",\"read_error\":true" : "");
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

NcduExportOutcome writeNcduExport(std::FILE* out, const FileNodeHandle* root,
                                  const NcduExportSettings& settings,
                                  const CancellationToken* token) {
    ExportWriter writer(out, settings);
    writer.header(settings.timestamp);

    // The walk keeps one handle per open folder, never the tree; the root's handle is the
    // caller's. A loop rather than recursion, so no tree is too deep for the stack.
    std::vector<OpenFolder> open;
    // owned is null for the root.
    auto enter = [&](const FileNodeHandle* node, FileNodeHandle* owned, std::string_view name) {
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
        const std::string_view parent =
            slash == 0 ? rootName.substr(0, 1) : rootName.substr(0, slash);
        writer.openFolder(slash == std::string_view::npos ? "." : parent, 0);
        writer.separator();
        writer.file(rootName.substr(slash + 1), getNodeSize(root), false);
        writer.closeFolder();
    }

    NcduExportOutcome outcome = NcduExportOutcome::written;
    while (!open.empty()) {
        if (isTokenCancelled(token)) {
            outcome = NcduExportOutcome::cancelled;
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
        enter(child, child, childName(getNodePath(child), getNodePath(folder.node)));
    }
    for (const OpenFolder& folder : open) releaseFileNode(folder.owned);
    if (outcome == NcduExportOutcome::cancelled) return outcome;
    writer.footer();
    if (std::fflush(out) != 0 || writer.failed()) return NcduExportOutcome::writeFailed;
    return NcduExportOutcome::written;
}
