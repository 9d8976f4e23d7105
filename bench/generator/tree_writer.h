#pragma once

#include <string>

#include "tree_plan.h"

// Makes the planned tree at `root`, which must not exist yet. Folders are made 0755 and files
// 0644, so any user can read the tree. Throws std::system_error naming the item that failed.
void writeTree(const TreePlan& plan, const std::string& root);
