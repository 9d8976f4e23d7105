/*
 * Keeps the items as nodes in one deque, where a folder names its children by a first id and a
 * count, and each child names its parent. Folders hold the totals of what is below them, so remove
 * and replace correct every folder above. A folder's children may come late: open takes its source
 * out of unopened_ and lets it append them. TreeBuilder fills the same deque from the bottom up
 * and holds a folder's children back until the folder closes, so that they get ids in one run.
 */
#include "size_tree.h"

#include <algorithm>
#include <stdexcept>

#include "tarvo.h"

namespace {

constexpr std::uint32_t kUnreadable = TARVO_NODE_UNREADABLE_FOLDER | TARVO_NODE_NOT_EXAMINED;
constexpr std::uint32_t kErrorAtOrBelow = kUnreadable | TARVO_NODE_ERROR_BELOW;

// Sums hold by construction; a step past zero would only hide a fault.
std::uint64_t shifted(std::uint64_t value, std::uint64_t minus, std::uint64_t plus) {
    // A folder of 100 with a child that goes from 30 to 10 becomes 80.
    value = value >= minus ? value - minus : 0;
    return value + plus;
}

}  // namespace

std::string SizeTree::path(NodeId id) const {
    std::vector<NodeId> chain;
    for (NodeId at = id; at != kNoNode; at = nodes_[at].parent) chain.push_back(at);
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin() && !text.ends_with('/')) text += '/';
        text += name(*it);
    }
    return text;
}

// An item is within itself, so dropMarksWithin also drops the mark of the item it is given.
bool SizeTree::isWithin(NodeId id, NodeId ancestor) const {
    for (NodeId at = id; at != kNoNode; at = nodes_[at].parent) {
        if (at == ancestor) return true;
    }
    return false;
}

// remove flags only the item itself, not what is below it, so the whole way up has to be checked.
bool SizeTree::isPresent(NodeId id) const {
    for (NodeId at = id; at != kNoNode; at = nodes_[at].parent) {
        if (nodes_[at].removed) return false;
    }
    return true;
}

// identities_ is sorted by id for the binary search, and its entries hold an index into devices_
// in place of the device number.
std::optional<FolderIdentity> SizeTree::folderIdentity(NodeId id) const {
    const auto found = std::lower_bound(identities_.begin(), identities_.end(), id,
                                        [](const IdentityEntry& entry, NodeId key) { return entry.id < key; });
    if (found == identities_.end() || found->id != id) return std::nullopt;
    return FolderIdentity{devices_[found->device], found->inode};
}

// Sets, replaces or, with nullopt, erases the identity of `id`. The search answers the place of an
// existing entry or the one where a new entry keeps the order.
void SizeTree::setFolderIdentity(NodeId id, std::optional<FolderIdentity> identity) {
    const auto found = std::lower_bound(identities_.begin(), identities_.end(), id,
                                        [](const IdentityEntry& entry, NodeId key) { return entry.id < key; });
    const bool known = found != identities_.end() && found->id == id;
    if (!identity) {
        if (known) identities_.erase(found);
        return;
    }
    auto device = std::find(devices_.begin(), devices_.end(), identity->device);
    if (device == devices_.end()) {
        if (devices_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many devices");
        devices_.push_back(identity->device);
        device = devices_.end() - 1;
    }
    const IdentityEntry entry{id, static_cast<std::uint32_t>(device - devices_.begin()), identity->inode};
    if (known) {
        *found = entry;
    } else {
        identities_.insert(found, entry);  // at the end, but for a folder scanned again
    }
}

void SizeTree::setMarked(NodeId id, bool marked) {
    if (nodes_[id].marked == marked) return;
    nodes_[id].marked = marked;
    if (marked) {
        marks_.add(id);
    } else {
        marks_.erase(id);
    }
}

void SizeTree::clearMarks() {
    // marks_ tells which nodes carry the flag, so it is emptied last.
    for (NodeId id : marks_.ids()) nodes_[id].marked = false;
    marks_.clear();
}

void SizeTree::dropMarksWithin(NodeId id) {
    // setMarked takes ids out of marks_, so they are gathered first and not removed while the loop
    // runs over them.
    std::vector<NodeId> gone;
    for (NodeId marked : marks_.ids()) {
        if (isWithin(marked, id)) gone.push_back(marked);
    }
    for (NodeId marked : gone) setMarked(marked, false);
}

// Takes the totals of `before` out of every folder above `id` and adds those of `after`; the
// item's own node is left alone.
void SizeTree::changeAncestors(NodeId id, const Node& before, const Node& after) {
    for (NodeId at = nodes_[id].parent; at != kNoNode; at = nodes_[at].parent) {
        Node& folder = nodes_[at];
        folder.apparent = shifted(folder.apparent, before.apparent, after.apparent);
        folder.disk = shifted(folder.disk, before.disk, after.disk);
        folder.items = shifted(folder.items, before.items, after.items);
    }
}

void SizeTree::remove(NodeId id) {
    Node& item = nodes_[id];
    // A second call must not subtract the item again, and the root stays.
    if (item.removed || id == root_) return;
    dropMarksWithin(id);
    item.removed = true;
    unopened_.erase(id);  // never to be opened now
    Node before = item;
    // A node's count covers only what is below it: a file with 0 takes 1 from each folder above, a
    // folder with 5 takes 6.
    ++before.items;  // the item itself goes too
    changeAncestors(id, before, Node{});
    // Only an item with an error can change the flag above it. It is already flagged as removed,
    // so refreshErrorBelow passes over it.
    if ((before.flags & kErrorAtOrBelow) != 0) refreshErrorBelow(item.parent);
}

// Moves the contents of `replacement` into the node `id`, which keeps its id, name and parent, so
// ids held elsewhere stay good.
void SizeTree::replace(NodeId id, NodeId replacement) {
    setFolderIdentity(id, folderIdentity(replacement));  // first: should it fail, nothing changed
    dropMarksWithin(id);
    Node& old = nodes_[id];
    // A copy, because changeAncestors needs the old totals after the node is overwritten.
    const Node before = old;
    const Node& fresh = nodes_[replacement];
    old.apparent = fresh.apparent;
    old.disk = fresh.disk;
    old.items = fresh.items;
    old.modified = fresh.modified;
    old.flags = fresh.flags;
    old.isDirectory = fresh.isDirectory;
    old.firstChild = fresh.firstChild;
    old.childCount = fresh.childCount;
    // These children keep their ids; only their parent changes.
    for (NodeId child = old.firstChild; child < old.firstChild + old.childCount; ++child) {
        nodes_[child].parent = id;
    }
    // The replacement's children still to come now come to `id`.
    unopened_.erase(id);
    // Changing the key of the extracted entry hands the same source to `id`, and open(id) will
    // then find it.
    if (auto later = unopened_.extract(replacement)) {
        later.key() = id;
        unopened_.insert(std::move(later));
    }
    // The replacement's own record (and the old children) stay behind unreachable: cheaper
    // than compacting the tree, and a scan again is rare.
    changeAncestors(id, before, old);
    // Unlike in remove this runs in any case, as the new contents may bring an error as well as
    // lose one.
    refreshErrorBelow(old.parent);
}

void SizeTree::refreshErrorBelow(NodeId from) {
    // Whether an error lies below a folder may have changed either way, up to the root.
    for (NodeId at = from; at != kNoNode; at = nodes_[at].parent) {
        // The walk goes upwards, so the flag of the folder below is settled before this one reads
        // it.
        Node& folder = nodes_[at];
        bool errorBelow = false;
        for (NodeId child = folder.firstChild; child < folder.firstChild + folder.childCount; ++child) {
            if (!nodes_[child].removed && (nodes_[child].flags & kErrorAtOrBelow) != 0) errorBelow = true;
        }
        if (errorBelow) {
            folder.flags |= TARVO_NODE_ERROR_BELOW;
        } else {
            folder.flags &= static_cast<std::uint16_t>(~TARVO_NODE_ERROR_BELOW);
        }
    }
}

// Counts the unreadable items that are not removed. It opens folders on the way, but only those
// whose flags tell of an error at or below them.
std::uint64_t SizeTree::unreadableCount() {
    if (root_ == kNoNode) return 0;
    std::uint64_t count = 0;
    std::vector<NodeId> pending{root_};
    while (!pending.empty()) {
        const NodeId id = pending.back();
        pending.pop_back();
        // The reference outlives the open below, since appending to a deque moves no element; the
        // child range is read through it afterwards.
        const Node& item = nodes_[id];
        if ((item.flags & kUnreadable) != 0) ++count;
        if ((item.flags & kErrorAtOrBelow) == 0) continue;  // nothing to find below
        open(id);
        for (NodeId child = item.firstChild; child < item.firstChild + item.childCount; ++child) {
            if (!nodes_[child].removed) pending.push_back(child);
        }
    }
    return count;
}

// Does nothing for a folder that is open already or has no children to come.
void SizeTree::open(NodeId id) {
    auto found = unopened_.find(id);
    if (found == unopened_.end()) return;
    // Taken out of the map first: addChildren puts in entries for the new subfolders, and the
    // source must live until it returns.
    std::unique_ptr<UnopenedFolder> later = std::move(found->second);
    unopened_.erase(found);
    Node& folder = nodes_[id];
    // Children are appended from here on: with 40 nodes, three children get the ids 40 to 42.
    // Nothing else may be added before addChildren is done, or the range would cover foreign
    // nodes.
    folder.firstChild = static_cast<NodeId>(nodes_.size());
    folder.childCount = 0;
    later->addChildren(*this, id);
}

NodeId SizeTree::newNode(std::string_view name, const ItemFacts& facts, std::unique_ptr<UnopenedFolder> later) {
    if (nodes_.size() + 1 >= kNoNode) throw std::length_error("too many items");
    const Node node = makeNode(name, facts, (facts.flags & TARVO_NODE_FOLDER) != 0);
    const auto id = static_cast<NodeId>(nodes_.size());
    if (later) unopened_.emplace(id, std::move(later));
    try {
        nodes_.push_back(node);
    } catch (...) {
        // Without its node the entry would wait under an id that the next item gets.
        unopened_.erase(id);
        throw;
    }
    // Should this fail, the folder is only known by its path: a deletion through it is refused.
    if (node.isDirectory && facts.inode != 0) setFolderIdentity(id, FolderIdentity{facts.device, facts.inode});
    return id;
}

// Leaves the folder's totals alone, as they came with its own facts. The children of one folder
// must be added in one run, since only their count is kept.
NodeId SizeTree::addChild(NodeId folder, std::string_view name, const ItemFacts& facts,
                          std::unique_ptr<UnopenedFolder> later) {
    const NodeId id = newNode(name, facts, std::move(later));
    nodes_[id].parent = folder;
    ++nodes_[folder].childCount;
    return id;
}

NodeId SizeTree::addTop(std::string_view name, const ItemFacts& facts, std::unique_ptr<UnopenedFolder> later) {
    const NodeId id = newNode(name, facts, std::move(later));
    // A later top item leaves the root as it is and can serve as the replacement in replace.
    if (root_ == kNoNode) root_ = id;
    return id;
}

SizeTree::Node SizeTree::makeNode(std::string_view name, const ItemFacts& facts, bool isDirectory) {
    if (name.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a name too long");
    Node node;
    node.apparent = facts.apparent;
    node.disk = facts.disk;
    node.items = facts.items;
    node.modified = facts.modified;
    node.flags = static_cast<std::uint16_t>(facts.flags);
    node.isDirectory = isDirectory;
    // The node holds a bare pointer into names_, so the stored text must stay in place as long as
    // the node is used.
    node.name = names_.add(name).data();
    node.nameLength = static_cast<std::uint32_t>(name.size());
    return node;
}

void TreeBuilder::openFolder(std::string_view name, const ItemFacts& own, std::size_t expectedChildren) {
    // top_ is set once the outermost folder closes or a lone item is placed; nothing may follow
    // it.
    if (top_ != kNoNode) throw std::logic_error("a tree has one top item");
    open_.push_back(OpenFolder{tree_.makeNode(name, own, true), {}, {}, 0, 0});
    open_.back().children.reserve(expectedChildren);
}

void TreeBuilder::addItem(std::string_view name, const ItemFacts& facts) {
    if (open_.empty()) {
        if (top_ != kNoNode) throw std::logic_error("a tree has one top item");
        // With no folder open, the item is the whole tree.
        place(tree_.makeNode(name, facts, (facts.flags & TARVO_NODE_FOLDER) != 0));
        return;
    }
    open_.back().children.push_back(tree_.makeNode(name, facts, (facts.flags & TARVO_NODE_FOLDER) != 0));
    // A link with inode 0 cannot be matched with others, so its size counts in full.
    if ((facts.flags & TARVO_NODE_HARD_LINK) != 0 && facts.inode != 0) {
        countLink(open_.back(), {facts.device, facts.inode}, {facts.apparent, facts.disk});
    }
}

// The first link to an inode is only recorded; each later one adds its size to what closing takes
// off again. Three links to an inode of 10 add up to 30, the repeats to 20, and the folder ends
// with 10.
void TreeBuilder::countLink(OpenFolder& folder, const InodeKey& key, const LinkSize& size) {
    if (folder.links.emplace(key, size).second) return;
    // Saturating: sizes from an export are not to be trusted to add up.
    if (__builtin_add_overflow(folder.repeatedApparent, size.apparent, &folder.repeatedApparent)) {
        folder.repeatedApparent = UINT64_MAX;
    }
    if (__builtin_add_overflow(folder.repeatedDisk, size.disk, &folder.repeatedDisk)) folder.repeatedDisk = UINT64_MAX;
}

std::string TreeBuilder::openPath() const {
    std::string text;
    for (const OpenFolder& folder : open_) {
        if (!text.empty() && !text.ends_with('/')) text += '/';
        text += std::string_view(folder.self.name, folder.self.nameLength);
    }
    return text;
}

void TreeBuilder::closeFolder() { closeFolderWith(nullptr); }
void TreeBuilder::closeFolder(const ItemFacts& totals) { closeFolderWith(&totals); }

// Writes the children of the innermost open folder into the tree, settles the folder's totals and
// passes it to the folder above, or places it as the top item. Without `totals` the sums are
// worked out from the folder's own size and its children.
void TreeBuilder::closeFolderWith(const ItemFacts* totals) {
    if (open_.empty()) throw std::logic_error("no folder is open");
    // Taken off the stack at once, so openPath below names only the folders above, and the
    // folder's own name is added to it.
    OpenFolder folder = std::move(open_.back());
    open_.pop_back();
    std::deque<SizeTree::Node>& nodes = tree_.nodes_;
    if (nodes.size() + folder.children.size() + 1 > kNoNode) {
        throw std::length_error("too many items");
    }
    SizeTree::Node& self = folder.self;
    // The children get their ids only here, in one run. If folder a holds two files and stands
    // beside b, the files were written as 0 and 1 when a closed, and a and b now become 2 and 3.
    self.firstChild = static_cast<NodeId>(nodes.size());
    self.childCount = static_cast<std::uint32_t>(folder.children.size());
    std::uint64_t apparent = self.apparent;
    std::uint64_t disk = self.disk;
    std::uint64_t items = 0;
    bool overflow = false;
    for (SizeTree::Node& child : folder.children) {
        overflow |= __builtin_add_overflow(apparent, child.apparent, &apparent);
        overflow |= __builtin_add_overflow(disk, child.disk, &disk);
        overflow |= __builtin_add_overflow(items, child.items + 1, &items);
        // Each child's flags were settled when it closed, so one step up at each closing carries
        // an error to the top.
        if ((child.flags & kErrorAtOrBelow) != 0) self.flags |= TARVO_NODE_ERROR_BELOW;
        const NodeId id = static_cast<NodeId>(nodes.size());
        // The grandchildren were written before their folder had an id; now it is known.
        for (NodeId grandchild = child.firstChild; grandchild < child.firstChild + child.childCount; ++grandchild) {
            nodes[grandchild].parent = id;
        }
        nodes.push_back(child);
    }
    if (totals != nullptr) {
        // Given totals take the place of the sums, so an overflow among the children does not
        // matter here; only an unknown item count falls back on the sum.
        self.apparent = totals->apparent;
        self.disk = totals->disk;
        self.items = totals->items == kUnknownItems ? items : totals->items;
    } else {
        // Every inode once: what its other links added comes off again.
        apparent -= std::min(apparent, folder.repeatedApparent);
        disk -= std::min(disk, folder.repeatedDisk);
        if (overflow) {
            std::string where = openPath();
            if (!where.empty() && !where.ends_with('/')) where += '/';
            where += std::string_view(self.name, self.nameLength);
            throw SumOverflow(std::move(where));
        }
        self.apparent = apparent;
        self.disk = disk;
        self.items = items;
    }
    if (open_.empty()) {
        place(self);
    } else {
        // The repeats inside this folder are already off its total, so only one entry per inode
        // goes up. Two folders that each hold a link to an inode of 10 bring 20, the second entry
        // counts as a repeat, and the folder above ends with 10.
        open_.back().children.push_back(self);
        // The folder above counts these inodes once too, whichever folder holds them.
        for (const auto& [key, size] : folder.links) countLink(open_.back(), key, size);
    }
}

// The top node is written last, after everything below it, and becomes the root only if the tree
// has none yet.
void TreeBuilder::place(SizeTree::Node node) {
    std::deque<SizeTree::Node>& nodes = tree_.nodes_;
    top_ = static_cast<NodeId>(nodes.size());
    for (NodeId child = node.firstChild; child < node.firstChild + node.childCount; ++child) {
        nodes[child].parent = top_;
    }
    nodes.push_back(node);
    if (tree_.root_ == kNoNode) tree_.root_ = top_;
}

// Answers kNoNode while a folder is still open, and also when nothing was added.
NodeId TreeBuilder::finish() { return open_.empty() ? top_ : kNoNode; }
