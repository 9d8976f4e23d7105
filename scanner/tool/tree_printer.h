#pragma once

#include <cstdio>

#include "size_format.h"
#include "tarvo.h"

struct TreeView {
    int depth;  // levels below the root
    int top;    // children per folder; 0 = all
    SizeStyle sizeStyle;
};

// Prints node and, within view, its children: size, indentation, then the root's full path or
// a child's name relative to its parent ("/" after folders), escaped for the terminal. Children beyond top are summed
// up in one "(N more)" line.
void printTree(std::FILE* out, const FileNodeHandle* root, const TreeView& view);
