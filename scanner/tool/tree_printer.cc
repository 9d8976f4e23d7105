/*
 * Prints a scanned tree depth first, one line per node, with printNode calling itself until
 * view.depth is reached.
 */
#include "tree_printer.h"

#include <string>

#include "terminal_text.h"

namespace {

void printLine(std::FILE* out, std::uint64_t size, int level, const std::string& text, const TreeView& view) {
    const std::string shown = formatSize(size, view.sizeStyle);
    // The empty string padded to level * 2 makes the indentation, four spaces at level 2.
    std::fprintf(out, "%10s  %*s%s\n", shown.c_str(), level * 2, "", text.c_str());
}

// The root is shown by its path as given, the items below by their names.
void printNode(std::FILE* out, const FileNodeHandle* node, int level, const TreeView& view) {
    std::string name = escapedForTerminal(getNodeName(node));
    if (isNodeDirectory(node) && level > 0) name += "/";
    printLine(out, getNodeSize(node), level, name, view);
    // At the limit the children are left out without a rest line.
    if (level >= view.depth) return;

    const int count = getChildrenCount(node);
    // A top of 0 or above count shows all; 12 children with top 10 give 10 lines and "(2 more)".
    const int shown = view.top == 0 || view.top > count ? count : view.top;
    for (int i = 0; i < shown; ++i) {
        FileNodeHandle* child = getChildNode(node, i);
        printNode(out, child, level + 1, view);
        // Released after the recursion, which still reads through child.
        releaseFileNode(child);
    }
    if (shown < count) {
        std::uint64_t rest = 0;
        for (int i = shown; i < count; ++i) {
            FileNodeHandle* child = getChildNode(node, i);
            rest += getNodeSize(child);
            releaseFileNode(child);
        }
        printLine(out, rest, level + 1, "(" + std::to_string(count - shown) + " more)", view);
    }
}

}  // namespace

void printTree(std::FILE* out, const FileNodeHandle* root, const TreeView& view) { printNode(out, root, 0, view); }
