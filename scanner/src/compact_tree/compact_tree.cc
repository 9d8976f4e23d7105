/*
 * Packs measured nodes into arena records from the leaves up, then reads facts, children and paths
 * back out of them. Leaves go through recordsOf and finished sub-folders through folderRecord;
 * compactChildren then gathers both into one sorted array, and adoptRoot closes the tree. A
 * record's text points either straight at its name or at a NodeDetails with the name behind it,
 * and kHasDetails tells which. Links to the parent folder are filled in only when that folder is
 * compacted, so a folder must be compacted before its own record is made.
 */
#include "compact_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Rounds up to a multiple of the alignment. If that is 8, details with a 5-byte name need 64 + 5 +
// 1 = 70 bytes and take 72.
constexpr std::size_t rounded(std::size_t bytes) {
    return (bytes + NodeArena::kAlignment - 1) / NodeArena::kAlignment * NodeArena::kAlignment;
}

// Details followed by a name and its NUL, in room that keeps the next details aligned.
std::size_t detailsBytes(std::string_view name) { return rounded(sizeof(NodeDetails) + name.size() + 1); }

// The check comes before the downcast, so a node without facts is never read as a MeasuredNode.
const MeasuredNode& measured(const FileNode& node) {
    if (!node.hasFacts) throw std::invalid_argument("a node without facts in a disk-usage tree");
    return static_cast<const MeasuredNode&>(node);
}

// The link count a record without details stands for.
std::uint64_t plainLinkCount(std::uint32_t flags) { return (flags & TARVO_NODE_NOT_EXAMINED) != 0 ? 0 : 1; }

bool timeFitsRecord(std::int64_t time) {
    return time >= CompactNode::kEarliestTime && time <= CompactNode::kLatestTime;
}

// The root and folders keep details, and so does an item whose device, link count or time the
// record can't tell.
bool needsDetails(const NodeFacts& facts, std::uint64_t folderDevice) {
    // The device is compared with the folder's because factsOf reports the folder's device for a
    // record without details. A file with two links gets details; one with a single link, the same
    // device and a time in range does not.
    return (facts.flags & TARVO_NODE_FOLDER) != 0 || facts.device != folderDevice ||
           facts.linkCount != plainLinkCount(facts.flags) || !timeFitsRecord(facts.modifiedTime);
}

// The caller provides aligned room of detailsBytes(name). The folder link starts null:
// compactChildren sets it for each child, and the root keeps null, which ends the climb in pathOf.
NodeDetails* writeDetails(std::byte* at, const NodeFacts& facts, std::string_view name, const CompactNode* children,
                          std::size_t count) {
    NodeDetails* details = std::construct_at(
        reinterpret_cast<NodeDetails*>(at),
        NodeDetails{children, facts.itemCount, facts.ownApparentSize, facts.ownDiskUsage, facts.device, nullptr,
                    facts.modifiedTime, static_cast<std::uint32_t>(count), facts.linkCount});
    std::memcpy(at + sizeof(NodeDetails), name.data(), name.size());
    at[sizeof(NodeDetails) + name.size()] = std::byte{0};
    return details;
}

const char* writeName(std::byte* at, std::string_view name) {
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = std::byte{0};
    return reinterpret_cast<const char*>(at);
}

CompactNode makeRecord(const NodeFacts& facts, const char* text, bool hasDetails) {
    static_assert(TARVO_NODE_MEASURED < CompactNode::kHasDetails, "the node flags fit beside kHasDetails");
    CompactNode record{facts.apparentSize,
                       facts.diskUsage,
                       facts.inode,
                       text,
                       0,
                       static_cast<std::uint16_t>(facts.flags | (hasDetails ? CompactNode::kHasDetails : 0))};
    // A time out of range leaves 0 here. needsDetails has sent such an item to details, and
    // factsOf reads the time from there.
    if (timeFitsRecord(facts.modifiedTime)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"  // in the field's range, as just tested
        record.modifiedTime = facts.modifiedTime;
#pragma GCC diagnostic pop
    }
    return record;
}

}  // namespace

// Works in two passes: the first adds up the room, the second writes into it. Both must make the
// same needsDetails choice for a leaf, or the writes would overrun their part of the block.
std::vector<CompactNode> CompactTree::recordsOf(const LeafBatch& batch, std::uint64_t folderDevice) {
    std::vector<CompactNode> records;
    if (batch.size() == 0) return records;
    records.reserve(batch.size());
    // One block for the batch: the details of the few leaves that need them, then the other
    // leaves' names with no room lost between them.
    std::size_t detailsTotal = 0;
    std::size_t namesTotal = 0;
    for (const LeafBatch::Leaf& leaf : batch.leaves) {
        const std::string_view name = batch.nameOf(leaf);
        if (needsDetails(leaf.facts, folderDevice)) {
            detailsTotal += detailsBytes(name);
        } else {
            namesTotal += name.size() + 1;
        }
    }
    // Details come first because they need alignment and names do not. Two plain leaves "a" and
    // "bcd" add just 2 + 4 = 6 bytes after them.
    std::byte* detailsAt = arena_.allocate(detailsTotal + namesTotal);
    std::byte* namesAt = detailsAt + detailsTotal;
    for (const LeafBatch::Leaf& leaf : batch.leaves) {
        const std::string_view name = batch.nameOf(leaf);
        if (needsDetails(leaf.facts, folderDevice)) {
            const NodeDetails* details = writeDetails(detailsAt, leaf.facts, name, nullptr, 0);
            detailsAt += detailsBytes(name);
            records.push_back(makeRecord(leaf.facts, reinterpret_cast<const char*>(details), true));
        } else {
            records.push_back(makeRecord(leaf.facts, writeName(namesAt, name), false));
            namesAt += name.size() + 1;
        }
    }
    return records;
}

// Details made by compactChildren are reused, not copied, since the folder's children already
// point to them as their folder. Without them, the new details have null children and a count of
// 0.
CompactNode CompactTree::folderRecord(const FileNode& folderNode) {
    const MeasuredNode& folder = measured(folderNode);
    const NodeDetails* details = folder.compacted;
    if (details == nullptr) {
        details = writeDetails(arena_.allocate(detailsBytes(folder.path)), folder.facts, folder.path, nullptr, 0);
    }
    return makeRecord(folder.facts, reinterpret_cast<const char*>(details), true);
}

void CompactTree::compactChildren(MeasuredNode& folder) {
    const PendingChildren& pending = folder.pending;
    const std::size_t count = pending.size();
    // More entries than a file system holds in one directory.
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("a folder of " + std::to_string(count) + " items");
    }
    const std::size_t recordsTotal = count * sizeof(CompactNode);
    // The one allocation here comes before the folder is changed, so a failure leaves its pending
    // children in place. For three children the records take 120 bytes and the folder's details
    // start right behind them.
    std::byte* block = arena_.allocate(recordsTotal + detailsBytes(folder.path));
    auto* records = reinterpret_cast<CompactNode*>(block);
    NodeDetails* own = writeDetails(block + recordsTotal, folder.facts, folder.path, records, count);
    // Copying a record copies just its text pointer; the names and details it points to stay where
    // they are in the arena.
    CompactNode* next = std::uninitialized_copy(pending.folders.begin(), pending.folders.end(), records);
    for (const std::vector<CompactNode>& batch : pending.batches) {
        next = std::uninitialized_copy(batch.begin(), batch.end(), next);
    }
    // Links can be set before sorting because they live in the details, which do not move when the
    // records change places.
    for (CompactNode* record = records; record != next; ++record) {
        // The details are the tree's own, in its arena; only their folder is unknown until now.
        if (const NodeDetails* details = detailsOf(*record)) const_cast<NodeDetails*>(details)->folder = own;
    }

    // The child order: larger first, then name bytes as unsigned values (as strcmp compares).
    std::sort(records, next, [this](const CompactNode& a, const CompactNode& b) {
        const std::uint64_t sizeA = shownSize(a);
        const std::uint64_t sizeB = shownSize(b);
        // With sizes 10 for "b", 10 for "a" and 20 for "c", the order becomes c, a, b.
        if (sizeA != sizeB) return sizeA > sizeB;
        return std::strcmp(nameOf(a), nameOf(b)) < 0;
    });
    // From here folderRecord or adoptRoot finds the finished details, and the pending copies are
    // no longer needed.
    folder.compacted = own;
    folder.pending = PendingChildren();
}

// Details from compactChildren are reused; a root without them gets its record and details in one
// block. The tree has no root to read until this has run.
void CompactTree::adoptRoot(const FileNode& rootNode) {
    const MeasuredNode& root = measured(rootNode);
    const NodeDetails* details = root.compacted;
    std::byte* block = arena_.allocate(sizeof(CompactNode) + (details != nullptr ? 0 : detailsBytes(root.path)));
    if (details == nullptr) details = writeDetails(block + sizeof(CompactNode), root.facts, root.path, nullptr, 0);
    root_ = std::construct_at(reinterpret_cast<CompactNode*>(block),
                              makeRecord(root.facts, reinterpret_cast<const char*>(details), true));
}

// An item with details but no children gives an empty span too, as its count is 0.
std::span<const CompactNode> CompactTree::childrenOf(const CompactNode& node) {
    const NodeDetails* details = detailsOf(node);
    if (details == nullptr) return {};
    return {details->children, static_cast<std::size_t>(details->childCount)};
}

// A node without details takes its device from folder, so folder may be null only for a node that
// has details.
FileNodeFacts CompactTree::factsOf(const CompactNode& node, const NodeDetails* folder) const {
    const NodeDetails* details = detailsOf(node);
    FileNodeFacts facts{};
    facts.size = sizeof facts;
    // kHasDetails is internal to the record and is masked out of the flags handed to callers.
    facts.flags = node.flags & ~CompactNode::kHasDetails;
    facts.nodeSize = shownSize(node);
    facts.apparentSize = node.apparentSize;
    facts.diskUsage = node.diskUsage;
    // Without details the item is a leaf, so its own sizes equal its totals.
    facts.ownApparentSize = details != nullptr ? details->ownApparentSize : node.apparentSize;
    facts.ownDiskUsage = details != nullptr ? details->ownDiskUsage : node.diskUsage;
    facts.itemCount = details != nullptr ? details->itemCount : 0;
    facts.modifiedTime = details != nullptr ? details->modifiedTime : node.modifiedTime;
    facts.linkCount = details != nullptr ? details->linkCount : plainLinkCount(facts.flags);
    facts.inode = node.inode;
    // Only the root has no folder, and the root has details.
    facts.device = details != nullptr ? details->device : folder->device;
    return facts;
}

std::string CompactTree::pathOf(const CompactNode& node, const NodeDetails* folder) const {
    std::vector<std::string_view> names{nameOf(node)};
    for (const NodeDetails* above = folder; above != nullptr; above = above->folder) {
        // The name starts at the first byte past the details, where writeDetails put it. The views
        // point into the arena, so no name is copied while climbing.
        names.emplace_back(reinterpret_cast<const char*>(above + 1));
    }
    std::string path;
    // Names were gathered from the item upward, so they are joined in reverse: "bin", "usr", "/"
    // becomes "/usr/bin".
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        // The platform's path-append rule: one "/" between, none added after a trailing "/".
        if (!path.empty() && path.back() != '/') path.push_back('/');
        path.append(*name);
    }
    return path;
}
