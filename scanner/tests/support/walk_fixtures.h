#pragma once

// The trees of the walk tests and what they look at: each case's tree, the tree as text, the
// process's thread count.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_node.h"
#include "support/temp_tree.h"

// A node's place in the tree as text, one line per node ("PATH SIZE[ D]"), children in order,
// each level indented by two spaces. Empty for no node.
std::string describe(const std::shared_ptr<FileNode>& node);

struct TreeCase {
    const char* label;
    std::function<void(TempTree&)> build;
    std::string expectedStderr;  // with "ROOT" standing for the tree's root
};

// Replaces every "ROOT" in text with root.
std::string replaceRoot(std::string text, const std::string& root);

// Trees for the cases at hand: empty folders, full and partial batches, links of every kind,
// hard links, byte-exact names, sparse files, a large folder, a wide and deep tree.
const std::vector<TreeCase>& treeCases();

// 1,600 folders with a one-byte file at the bottom of each, 4 levels deep.
void buildLargeTree(TempTree& tree);

// A chain of single-letter folders with a 7-byte file at the bottom, made relative to each
// parent, since the full path may pass the system's limit.
void buildChain(const std::string& root, int levels);

int threadCount();
// Waits, within a bound, for threads that finished their walk to leave the process too.
bool threadCountSettlesAt(int expected);
