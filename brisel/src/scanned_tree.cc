#include "scanned_tree.h"

#include <memory>
#include <new>
#include <string>

namespace {

// The node's facts as the tree keeps them: a folder's totals, each inode below it once, and
// its identity.
ItemFacts factsOf(const FileNodeHandle* node) {
    FileNodeFacts facts{};
    facts.size = sizeof facts;
    ItemFacts item;
    if (!getNodeFacts(node, &facts)) return item;
    if ((facts.flags & TARVO_NODE_MEASURED) == 0) {
        // A scan without the disk-usage rules knows one size only.
        facts.apparentSize = facts.diskUsage = facts.nodeSize;
    }
    item.apparent = facts.apparentSize;
    item.disk = facts.diskUsage;
    item.items = facts.itemCount;
    item.modified = facts.modifiedTime;
    item.flags = facts.flags;
    item.device = facts.device;
    item.inode = facts.inode;
    return item;
}

// A folder of the scan's tree whose children are not in the browser's tree yet.
class ScannedFolder : public UnopenedFolder {
public:
    explicit ScannedFolder(FileNodeHandle* node) : node_(node) {}
    ~ScannedFolder() override { releaseFileNode(node_); }
    ScannedFolder(const ScannedFolder&) = delete;
    ScannedFolder& operator=(const ScannedFolder&) = delete;

    void addChildren(SizeTree& tree, NodeId folder) override {
        const std::int32_t count = getChildrenCount(node_);
        for (std::int32_t i = 0; i < count; ++i) {
            FileNodeHandle* child = getChildNode(node_, i);
            if (child == nullptr) throw std::bad_alloc();
            // In this order: laterFor may release the handle.
            const ItemFacts facts = factsOf(child);
            const std::string name = getNodeName(child);
            tree.addChild(folder, name, facts, laterFor(child));
        }
    }

    // What opens a folder's children later, if it has any; takes the handle either way.
    static std::unique_ptr<UnopenedFolder> laterFor(FileNodeHandle* node) {
        if (!isNodeDirectory(node) || getChildrenCount(node) == 0) {
            releaseFileNode(node);
            return nullptr;
        }
        try {
            return std::make_unique<ScannedFolder>(node);
        } catch (...) {
            releaseFileNode(node);
            throw;
        }
    }

private:
    FileNodeHandle* node_;
};

}  // namespace

NodeId attachScannedTree(const FolderSizeResult* result, const std::string& rootName, SizeTree& tree) {
    FileNodeHandle* root = getResultRootNode(result);
    if (root == nullptr) return kNoNode;
    const ItemFacts facts = factsOf(root);
    return tree.addTop(rootName, facts, ScannedFolder::laterFor(root));
}
