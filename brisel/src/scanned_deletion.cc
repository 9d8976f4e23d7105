/*
 * Records the way from a tree's top item down to a node, and writes such a way as a path.
 */
#include "scanned_deletion.h"

#include <algorithm>

std::string ScannedPath::pathThrough(std::size_t count) const {
    std::string text;
    for (std::size_t i = 0; i < count && i < steps.size(); ++i) {
        // A first step of "/" brings its own slash: "/" and "usr" give "/usr".
        if (i > 0 && !text.ends_with('/')) text += '/';
        text += steps[i].name;
    }
    return text;
}

ScannedPath scannedPathOf(const SizeTree& tree, NodeId id) {
    ScannedPath path;
    for (NodeId at = id; at != kNoNode; at = tree.node(at).parent) {
        path.steps.push_back({std::string(tree.name(at)), tree.node(at).isDirectory, tree.folderIdentity(at)});
    }
    std::reverse(path.steps.begin(), path.steps.end());
    return path;
}
