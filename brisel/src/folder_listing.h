#pragma once

#include <vector>

#include "size_tree.h"

enum class SortKey { size, name, items, modified };

struct SortOrder {
    SortKey key = SortKey::size;
    bool reversed = false;      // size, items, time: smallest or oldest first; name: Z to A
    bool foldersFirst = false;  // folders above files, each part in the order above
    bool diskUsage = true;      // which size "size" means
    bool hideHidden = false;    // leave out names that start with a dot
};

// The rows of one folder in the order shown: its children that are still there, sorted.
// Costs one id per child; only the folder's own children are looked at.
class FolderListing {
public:
    void show(SizeTree& tree, NodeId folder, SortOrder order);
    void sort(const SizeTree& tree, SortOrder order);
    void erase(NodeId id);  // keeps the order of the others

    NodeId folder() const { return folder_; }
    const std::vector<NodeId>& rows() const { return rows_; }
    // The row of `id`, or -1.
    int rowOf(NodeId id) const;

private:
    NodeId folder_ = kNoNode;
    std::vector<NodeId> rows_;
};
