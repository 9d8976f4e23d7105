#pragma once

// The browser's size tree: one small record per item it has reached and its name, so that the
// view can change in place (an item moved to the Trash, a folder scanned again) without
// touching the rest. A scan's tree is not copied whole: its folders come in as they are
// opened (UnopenedFolder), and the scan keeps the rest.

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mark_set.h"
#include "name_store.h"
#include "node_id.h"

// What is known of one item apart from its name. Sizes of a folder are its totals.
struct ItemFacts {
    std::uint64_t apparent = 0;  // bytes, as du -b
    std::uint64_t disk = 0;      // bytes allocated, as du -B1
    std::uint64_t items = 0;     // items below a folder
    std::int64_t modified = 0;   // seconds since the epoch; 0: not known
    std::uint32_t flags = 0;     // TARVO_NODE_...
    // The item's identity (0: not known). A scanned folder's is kept, so that a deletion can
    // tell it from whatever took its place since; a hard link's lets a walk that sums its
    // folders itself (an export) count each inode once, however many of its links lie below.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// A folder as the file system names it.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

class SizeTree;

// A folder whose children are put into the tree only when first asked for.
class UnopenedFolder {
public:
    virtual ~UnopenedFolder() = default;
    // Adds the folder's children, in their order, through tree.addChild.
    virtual void addChildren(SizeTree& tree, NodeId folder) = 0;
};

class SizeTree {
public:
    struct Node {
        std::uint64_t apparent = 0;  // the item's sizes; a folder's totals
        std::uint64_t disk = 0;
        std::uint64_t items = 0;  // items below a folder
        std::int64_t modified = 0;
        const char* name = nullptr;  // in the tree's names
        std::uint32_t nameLength = 0;
        NodeId parent = kNoNode;
        NodeId firstChild = 0;  // an open folder's children are the ids firstChild .. +childCount
        std::uint32_t childCount = 0;
        std::uint16_t flags = 0;  // TARVO_NODE_...
        bool isDirectory = false;
        bool removed = false;  // moved away: no longer part of its folder
        bool marked = false;

        std::uint64_t size(bool diskUsage) const { return diskUsage ? disk : apparent; }
        bool isEmptyFolder() const { return isDirectory && items == 0; }
    };

    NodeId root() const { return root_; }
    const Node& node(NodeId id) const { return nodes_[id]; }
    std::string_view name(NodeId id) const { return {nodes_[id].name, nodes_[id].nameLength}; }
    std::size_t nodeCount() const { return nodes_.size(); }

    // Puts a folder's children into the tree if they are not there yet. Until then an
    // unopened folder has no children in the tree; its sizes and items are whole. Records and
    // names never move, so references to them stay good.
    void open(NodeId id);
    // For an UnopenedFolder: one more child of `folder`, after those added before it; `later`
    // opens the child's own children when they are asked for. Answers the child's id.
    NodeId addChild(NodeId folder, std::string_view name, const ItemFacts& facts,
                    std::unique_ptr<UnopenedFolder> later);
    // A top item whose children come later (a scan's); the tree's first top item is its root.
    NodeId addTop(std::string_view name, const ItemFacts& facts, std::unique_ptr<UnopenedFolder> later);

    // The item's full path: the root's name (an absolute path) and the names below it.
    std::string path(NodeId id) const;
    // Whether `id` lies at or below `ancestor`.
    bool isWithin(NodeId id, NodeId ancestor) const;
    // Whether the item is still part of the tree (neither it nor a folder above it removed).
    bool isPresent(NodeId id) const;
    // The device and inode a folder had when it was scanned; none for an item that is not a
    // folder, or whose tree does not say (an export's).
    std::optional<FolderIdentity> folderIdentity(NodeId id) const;

    // The marked items, kept with the tree so that marks last while the view moves.
    const MarkSet& marks() const { return marks_; }
    void setMarked(NodeId id, bool marked);
    void clearMarks();

    // Takes the item out of its folder; the sizes and item counts above it shrink.
    void remove(NodeId id);
    // Puts the tree `replacement`, built into this one by a TreeBuilder (see below) or added
    // with addTop, in the place of `id`: `id` keeps its name and takes the new sizes, kind,
    // identity and children; the sizes and item counts above it change by the difference.
    void replace(NodeId id, NodeId replacement);

    // Items of the tree as it stands that could not be read (TARVO_NODE_UNREADABLE_FOLDER or
    // TARVO_NODE_NOT_EXAMINED); opens the folders that lead to them.
    std::uint64_t unreadableCount();

private:
    friend class TreeBuilder;
    void changeAncestors(NodeId id, const Node& before, const Node& after);
    void dropMarksWithin(NodeId id);
    void refreshErrorBelow(NodeId from);

    Node makeNode(std::string_view name, const ItemFacts& facts, bool isDirectory);
    NodeId newNode(std::string_view name, const ItemFacts& facts, std::unique_ptr<UnopenedFolder> later);
    void setFolderIdentity(NodeId id, std::optional<FolderIdentity> identity);

    // Folders' identities, kept beside the records, as only folders need one: 16 bytes a
    // folder, the few devices of a tree in a table of their own. Sorted by id, as records are
    // only ever added at the end.
    struct IdentityEntry {
        NodeId id;
        std::uint32_t device;  // in devices_
        std::uint64_t inode;
    };
    static_assert(sizeof(IdentityEntry) == 16);

    std::deque<Node> nodes_;
    NameStore names_;
    std::unordered_map<NodeId, std::unique_ptr<UnopenedFolder>> unopened_;
    std::deque<IdentityEntry> identities_;
    std::vector<std::uint64_t> devices_;
    NodeId root_ = kNoNode;
    MarkSet marks_;
};

// Sizes that add up past 2^64 bytes in the folder at `where`.
struct SumOverflow : std::overflow_error {
    explicit SumOverflow(std::string path) : std::overflow_error("sizes past 2^64 bytes"), where(std::move(path)) {}
    std::string where;
};

// Fills a SizeTree from a walk in document order, as both a scan and an ncdu export give it:
// a folder is opened, its items follow, and it is closed. A folder's children end up side by
// side, after their own children.
class TreeBuilder {
public:
    explicit TreeBuilder(SizeTree& tree) : tree_(tree) {}

    // expectedChildren, where the walk knows it, saves growing the folder's list. `own` holds
    // the folder's own sizes.
    void openFolder(std::string_view name, const ItemFacts& own, std::size_t expectedChildren = 0);
    void openFolder(std::string_view name, std::uint64_t ownSize) { openFolder(name, ItemFacts{ownSize, ownSize}); }
    void addItem(std::string_view name, const ItemFacts& facts);
    void addFile(std::string_view name, std::uint64_t size) { addItem(name, ItemFacts{size, size}); }
    // A folder's sizes are its own plus its children's, unless the walk knows its totals (a
    // scan that counts each hard-linked inode once). Sums past 2^64 throw SumOverflow.
    void closeFolder();
    void closeFolder(const ItemFacts& totals);
    void closeFolder(std::uint64_t total) { closeFolder(ItemFacts{total, total, kUnknownItems}); }

    // The top item, once every folder is closed (kNoNode before that). The first builder of a
    // tree makes its root.
    NodeId finish();
    bool empty() const { return open_.empty() && top_ == kNoNode; }
    int depth() const { return static_cast<int>(open_.size()); }
    // The path of the innermost open folder, for messages.
    std::string openPath() const;

private:
    static constexpr std::uint64_t kUnknownItems = std::numeric_limits<std::uint64_t>::max();
    struct InodeKey {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const InodeKey&) const = default;
    };
    struct InodeKeyHash {
        std::size_t operator()(const InodeKey& key) const {
            return std::hash<std::uint64_t>()(key.inode * 31 + key.device);
        }
    };
    struct LinkSize {
        std::uint64_t apparent;
        std::uint64_t disk;
    };
    struct OpenFolder {
        SizeTree::Node self;
        std::vector<SizeTree::Node> children;
        std::unordered_map<InodeKey, LinkSize, InodeKeyHash> links;  // hard links below, each inode once
        std::uint64_t repeatedApparent = 0;                          // sizes of links whose inode was counted already
        std::uint64_t repeatedDisk = 0;
    };
    void countLink(OpenFolder& folder, const InodeKey& key, const LinkSize& size);
    void closeFolderWith(const ItemFacts* totals);
    void place(SizeTree::Node node);

    SizeTree& tree_;
    std::vector<OpenFolder> open_;
    NodeId top_ = kNoNode;
};
