/*
 * Turns status results into NodeFacts and adds children's facts into folder totals in which a
 * hard-linked inode weighs once. A folder's own sizes seed its totals; add then brings in one
 * child at a time, together with the links tallied below it. A child's totals must be final before
 * it is added, since their values at that moment go into the folder's sums.
 */
#include "disk_usage.h"

#include <utility>

#include "../include/tarvo.h"

NodeFacts factsFromStatus(const struct stat& status) {
    NodeFacts facts;
    // Devices and FIFOs report a length of 0; only files, folders and links have their own.
    facts.ownApparentSize = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    // st_blocks counts 512-byte units whatever the file system's block size, so 8 blocks give 4096
    // bytes.
    facts.ownDiskUsage = static_cast<std::uint64_t>(status.st_blocks) * 512u;
    facts.apparentSize = facts.ownApparentSize;
    facts.diskUsage = facts.ownDiskUsage;
    facts.modifiedTime = static_cast<std::int64_t>(status.st_mtime);
    facts.inode = static_cast<std::uint64_t>(status.st_ino);
    facts.device = static_cast<std::uint64_t>(status.st_dev);
    facts.linkCount = static_cast<std::uint32_t>(status.st_nlink);
    facts.flags = TARVO_NODE_MEASURED;
    if (S_ISDIR(status.st_mode)) {
        facts.flags |= TARVO_NODE_FOLDER;
    } else {
        if (S_ISLNK(status.st_mode)) facts.flags |= TARVO_NODE_SYMLINK;
        if (!S_ISLNK(status.st_mode) && !S_ISREG(status.st_mode)) facts.flags |= TARVO_NODE_SPECIAL;
        // A folder's link count commonly exceeds 1 through its own "." entry, so only other items
        // get this flag.
        if (status.st_nlink > 1) facts.flags |= TARVO_NODE_HARD_LINK;
    }
    return facts;
}

std::shared_ptr<FileNode> measuredNode(std::string path, const struct stat& status, bool showDiskUsage) {
    const NodeFacts facts = factsFromStatus(status);
    return std::make_shared<MeasuredNode>(std::move(path), shownSize(facts, showDiskUsage), facts);
}

NodeFacts notExaminedFacts() {
    NodeFacts facts;
    facts.flags = TARVO_NODE_MEASURED | TARVO_NODE_NOT_EXAMINED;
    return facts;
}

std::shared_ptr<FileNode> notExaminedNode(std::string path) {
    return std::make_shared<MeasuredNode>(std::move(path), 0, notExaminedFacts());
}

void excludeFolder(FileNode& node, std::uint32_t flag) {
    node.size = 0;
    if (NodeFacts* facts = factsOf(node)) {
        facts->flags |= flag;
        facts->apparentSize = facts->diskUsage = 0;
        facts->ownApparentSize = facts->ownDiskUsage = 0;
    }
}

void HardLinksBelow::add(NodeFacts& folder, const NodeFacts& child, std::unique_ptr<HardLinksBelow> childLinks) {
    const NodeFacts* facts = &child;
    folder.itemCount += 1 + facts->itemCount;
    constexpr std::uint32_t kErrors = TARVO_NODE_UNREADABLE_FOLDER | TARVO_NODE_NOT_EXAMINED | TARVO_NODE_ERROR_BELOW;
    // TARVO_NODE_ERROR_BELOW is itself in the mask, so an error deep down climbs one level with
    // each add.
    if ((facts->flags & kErrors) != 0) folder.flags |= TARVO_NODE_ERROR_BELOW;

    if ((facts->flags & TARVO_NODE_HARD_LINK) != 0) {
        auto [it, isNew] = links_.try_emplace(Key{facts->device, facts->inode},
                                              Met{facts->apparentSize, facts->diskUsage, facts->linkCount, 0});
        ++it->second.times;
        if (isNew) {
            folder.apparentSize += facts->apparentSize;
            folder.diskUsage += facts->diskUsage;
        }
        return;
    }
    folder.apparentSize += facts->apparentSize;
    folder.diskUsage += facts->diskUsage;
    if (!childLinks) return;
    // For an inode of 100 bytes met once here and twice below the child, times becomes 3 and 100
    // is taken off again, because the child's whole total was just added.
    for (const auto& [key, met] : childLinks->links_) {
        auto [it, isNew] = links_.try_emplace(key, met);
        if (isNew) continue;
        // Counted both here and in the child's total: once is enough.
        it->second.times += met.times;
        folder.apparentSize -= met.apparentSize;
        folder.diskUsage -= met.diskUsage;
    }
}

void HardLinksBelow::dropComplete() {
    // linkCount dates from the first meeting, so times can pass it when links are added during the
    // scan; >= drops those entries too.
    std::erase_if(links_, [](const auto& entry) { return entry.second.times >= entry.second.linkCount; });
}
