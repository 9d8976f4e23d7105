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

}  // namespace

std::vector<CompactNode> CompactTree::recordsOf(const LeafBatch& batch, std::uint64_t folderDevice, LeafBatch& apart) {
    std::size_t plainCount = 0;
    std::size_t namesTotal = 0;
    for (const LeafBatch::Leaf& leaf : batch.leaves) {
        const std::string_view name = batch.nameOf(leaf);
        nameLengthOf(name);
        if (needsDetails(leaf.facts, folderDevice)) continue;
        ++plainCount;
        namesTotal += name.size() + 1;
    }
    std::vector<CompactNode> records;
    records.reserve(plainCount);
    // The names go where they stay, one block for the batch, with no room lost between them.
    std::byte* namesAt = plainCount > 0 ? arena_.allocate(namesTotal) : nullptr;
    for (const LeafBatch::Leaf& leaf : batch.leaves) {
        const std::string_view name = batch.nameOf(leaf);
        if (needsDetails(leaf.facts, folderDevice)) {
            apart.add(leaf.facts, name);
            continue;
        }
        records.push_back(recordOf(leaf.facts, name, writeName(namesAt, name), false));
        namesAt += name.size() + 1;
    }
    return records;
}

void CompactTree::compactChildren(MeasuredNode& folder) {
    nameLengthOf(folder.path);
    const LeafBatch* apart = folder.leaves.apart.get();
    const std::size_t count = folder.children.size() + folder.leaves.size();

    // One block: the records, the folder's details, then the details of children that need
    // them and have none yet (sub-folders not entered, leaves on another device).
    std::size_t detailsTotal = detailsBytes(folder.path);
    for (const std::shared_ptr<FileNode>& child : folder.children) {
        const MeasuredNode& node = measured(*child);
        nameLengthOf(node.path);
        if (node.compacted == nullptr) detailsTotal += detailsBytes(node.path);
    }
    if (apart != nullptr) {
        for (const LeafBatch::Leaf& leaf : apart->leaves) {
            nameLengthOf(apart->nameOf(leaf));
            detailsTotal += detailsBytes(apart->nameOf(leaf));
        }
    }
    const std::size_t recordsTotal = count * sizeof(CompactNode);
    std::byte* block = arena_.allocate(recordsTotal + detailsTotal);

    auto* records = reinterpret_cast<CompactNode*>(block);
    std::byte* detailsAt = block + recordsTotal;
    NodeDetails* own = writeDetails(detailsAt, folder.facts, folder.path, records, count);
    detailsAt += detailsBytes(folder.path);
    CompactNode* next = records;
    const auto placeWithDetails = [&](const NodeFacts& facts, std::string_view name, NodeDetails* details) {
        if (details == nullptr) {
            details = writeDetails(detailsAt, facts, name, nullptr, 0);
            detailsAt += detailsBytes(name);
        }
        details->folder = own;
        std::construct_at(next++, recordOf(facts, name, reinterpret_cast<const char*>(details), true));
    };
    for (const std::shared_ptr<FileNode>& child : folder.children) {
        const MeasuredNode& node = measured(*child);
        placeWithDetails(node.facts, node.path, node.compacted);
    }
    if (apart != nullptr) {
        for (const LeafBatch::Leaf& leaf : apart->leaves) placeWithDetails(leaf.facts, apart->nameOf(leaf), nullptr);
    }
    for (const std::vector<CompactNode>& batch : folder.leaves.batches) {
        next = std::uninitialized_copy(batch.begin(), batch.end(), next);
    }

    // The child order: larger first, then name bytes as unsigned values (as std::string_view
    // compares them).
    std::sort(records, records + count, [this](const CompactNode& a, const CompactNode& b) {
        const std::uint64_t sizeA = shownSize(a);
        const std::uint64_t sizeB = shownSize(b);
        if (sizeA != sizeB) return sizeA > sizeB;
        return std::string_view(nameOf(a), a.nameLength) < std::string_view(nameOf(b), b.nameLength);
    });
    folder.compacted = own;
    std::vector<std::shared_ptr<FileNode>>().swap(folder.children);
    folder.leaves = PendingLeaves();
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
