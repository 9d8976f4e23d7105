#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "node_id.h"

// The items the user marked, in the order they were marked. Kept by the tree (which also
// flags each marked node, for drawing), so marks stay put while the view changes folder.
class MarkSet {
public:
    const std::vector<NodeId>& ids() const { return ids_; }
    std::size_t count() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }

private:
    friend class SizeTree;
    void add(NodeId id) { ids_.push_back(id); }
    void erase(NodeId id) { ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end()); }
    void clear() { ids_.clear(); }

    std::vector<NodeId> ids_;
};
