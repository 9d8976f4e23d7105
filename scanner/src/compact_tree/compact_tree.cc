#include "compact_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t rounded(std::size_t bytes) {
    return (bytes + NodeArena::kAlignment - 1) / NodeArena::kAlignment * NodeArena::kAlignment;
}

// Details followed by a name and its NUL, in room that keeps the next details aligned.
std::size_t detailsBytes(std::string_view name) { return rounded(sizeof(NodeDetails) + name.size() + 1); }

const MeasuredNode& measured(const FileNode& node) {
    if (!node.hasFacts) throw std::invalid_argument("a node without facts in a disk-usage tree");
    return static_cast<const MeasuredNode&>(node);
}

std::uint16_t nameLengthOf(std::string_view name) {
    if (name.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw std::length_error("a name of " + std::to_string(name.size()) + " bytes");
    }
    return static_cast<std::uint16_t>(name.size());
}

// The root, folders, and items on another device than their folder keep details.
bool needsDetails(const NodeFacts& facts, std::uint64_t folderDevice) {
    return (facts.flags & TARVO_NODE_FOLDER) != 0 || facts.device != folderDevice;
}

NodeDetails* writeDetails(std::byte* at, const NodeFacts& facts, std::string_view name, const CompactNode* children,
                          std::size_t count) {
    NodeDetails* details = std::construct_at(reinterpret_cast<NodeDetails*>(at),
                                             NodeDetails{children, count, facts.itemCount, facts.ownApparentSize,
                                                         facts.ownDiskUsage, facts.device, nullptr});
    std::memcpy(at + sizeof(NodeDetails), name.data(), name.size());
    at[sizeof(NodeDetails) + name.size()] = std::byte{0};
    return details;
}

const char* writeName(std::byte* at, std::string_view name) {
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = std::byte{0};
    return reinterpret_cast<const char*>(at);
}

CompactNode recordOf(const NodeFacts& facts, std::string_view name, const char* text, bool hasDetails) {
    static_assert(TARVO_NODE_MEASURED < CompactNode::kHasDetails, "the node flags fit beside kHasDetails");
    return CompactNode{facts.apparentSize,
                       facts.diskUsage,
                       facts.modifiedTime,
                       facts.inode,
                       text,
                       facts.linkCount,
                       static_cast<std::uint16_t>(facts.flags | (hasDetails ? CompactNode::kHasDetails : 0)),
                       static_cast<std::uint16_t>(name.size())};
}

// One child of a finished folder, a sub-folder's node or a leaf, in the child order: larger
// first, then name bytes as unsigned values (as std::string_view compares them).
struct Child {
    std::uint64_t shownSize;
    std::string_view name;
    const NodeFacts* facts;
    NodeDetails* compacted;  // a sub-folder's, made when it finished; else null

    bool operator<(const Child& other) const {
        if (shownSize != other.shownSize) return shownSize > other.shownSize;
        return name < other.name;
    }
};

}  // namespace

void CompactTree::compactChildren(MeasuredNode& folder) {
    const std::uint64_t device = folder.facts.device;
    nameLengthOf(folder.path);
    std::vector<Child> children;
    children.reserve(folder.children.size() + folder.leaves.size());
    for (const std::shared_ptr<FileNode>& child : folder.children) {
        const MeasuredNode& node = measured(*child);
        children.push_back(Child{node.size, node.path, &node.facts, node.compacted});
    }
    for (const LeafBatch::Leaf& leaf : folder.leaves.leaves) {
        children.push_back(Child{shownSize(leaf.facts), folder.leaves.nameOf(leaf), &leaf.facts, nullptr});
    }
    std::sort(children.begin(), children.end());

    // One block: the records, the folder's details, the details of children that need them and
    // have none yet, then the plain names.
    std::size_t detailsTotal = detailsBytes(folder.path);
    std::size_t namesTotal = 0;
    for (const Child& child : children) {
        nameLengthOf(child.name);
        if (child.compacted != nullptr) continue;
        if (needsDetails(*child.facts, device)) {
            detailsTotal += detailsBytes(child.name);
        } else {
            namesTotal += child.name.size() + 1;
        }
    }
    const std::size_t recordsTotal = children.size() * sizeof(CompactNode);
    std::byte* block = arena_.allocate(recordsTotal + detailsTotal + namesTotal);

    auto* records = reinterpret_cast<CompactNode*>(block);
    std::byte* detailsAt = block + recordsTotal;
    NodeDetails* own = writeDetails(detailsAt, folder.facts, folder.path, records, children.size());
    detailsAt += detailsBytes(folder.path);
    std::byte* namesAt = block + recordsTotal + detailsTotal;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Child& child = children[i];
        NodeDetails* details = child.compacted;
        if (details == nullptr && needsDetails(*child.facts, device)) {
            details = writeDetails(detailsAt, *child.facts, child.name, nullptr, 0);
            detailsAt += detailsBytes(child.name);
        }
        const char* text;
        if (details != nullptr) {
            details->folder = own;
            text = reinterpret_cast<const char*>(details);
        } else {
            text = writeName(namesAt, child.name);
            namesAt += child.name.size() + 1;
        }
        std::construct_at(records + i, recordOf(*child.facts, child.name, text, details != nullptr));
    }
    folder.compacted = own;
    std::vector<std::shared_ptr<FileNode>>().swap(folder.children);
    folder.leaves = LeafBatch();
}

void CompactTree::adoptRoot(const FileNode& rootNode) {
    const MeasuredNode& root = measured(rootNode);
    nameLengthOf(root.path);
    const NodeDetails* details = root.compacted;
    std::byte* block = arena_.allocate(sizeof(CompactNode) + (details != nullptr ? 0 : detailsBytes(root.path)));
    if (details == nullptr) details = writeDetails(block + sizeof(CompactNode), root.facts, root.path, nullptr, 0);
    root_ = std::construct_at(reinterpret_cast<CompactNode*>(block),
                              recordOf(root.facts, root.path, reinterpret_cast<const char*>(details), true));
}

std::span<const CompactNode> CompactTree::childrenOf(const CompactNode& node) {
    const NodeDetails* details = detailsOf(node);
    if (details == nullptr) return {};
    return {details->children, static_cast<std::size_t>(details->childCount)};
}

FileNodeFacts CompactTree::factsOf(const CompactNode& node, const NodeDetails* folder) const {
    const NodeDetails* details = detailsOf(node);
    FileNodeFacts facts{};
    facts.size = sizeof facts;
    facts.flags = node.flags & ~CompactNode::kHasDetails;
    facts.nodeSize = shownSize(node);
    facts.apparentSize = node.apparentSize;
    facts.diskUsage = node.diskUsage;
    facts.ownApparentSize = details != nullptr ? details->ownApparentSize : node.apparentSize;
    facts.ownDiskUsage = details != nullptr ? details->ownDiskUsage : node.diskUsage;
    facts.itemCount = details != nullptr ? details->itemCount : 0;
    facts.modifiedTime = node.modifiedTime;
    facts.linkCount = node.linkCount;
    facts.inode = node.inode;
    // Only the root has no folder, and the root has details.
    facts.device = details != nullptr ? details->device : folder->device;
    return facts;
}

const std::string& CompactTree::pathOf(const CompactNode& node, const NodeDetails* folder) const {
    std::lock_guard lock(pathsMutex_);
    if (auto known = paths_.find(&node); known != paths_.end()) return known->second;
    std::vector<std::string_view> names{nameOf(node)};
    for (const NodeDetails* above = folder; above != nullptr; above = above->folder) {
        names.emplace_back(reinterpret_cast<const char*>(above + 1));
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        // The platform's path-append rule: one "/" between, none added after a trailing "/".
        if (!path.empty() && path.back() != '/') path.push_back('/');
        path.append(*name);
    }
    return paths_.emplace(&node, std::move(path)).first->second;
}
