/*
 * Builds size trees by hand and checks that totals, item counts, flags, marks and folder
 * identities stay right while parts of the tree are removed, replaced or opened late. Trees come
 * either from TreeBuilder, which takes nested open, add and close calls and then finish, or from
 * addTop with an UnopenedFolder that supplies its children when the folder is first opened. A
 * listing shows one folder's children in a chosen order. Node ids are the thread through the
 * tests: a replaced folder keeps its id and place, so ids taken earlier can be used to check the
 * result.
 */
#include "size_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folder_listing.h"
#include "tarvo.h"

namespace {

// root/ { a (10), d/ { b (5), e/ { c (1) } }, f (7) }
struct Fixture {
    SizeTree tree;
    NodeId root, a, d, b, e, c, f;
    Fixture() {
        TreeBuilder builder(tree);
        builder.openFolder("/r", 0);
        builder.addFile("a", 10);
        builder.openFolder("d", 0);
        builder.addFile("b", 5);
        builder.openFolder("e", 0);
        builder.addFile("c", 1);
        builder.closeFolder();
        builder.closeFolder();
        builder.addFile("f", 7);
        builder.closeFolder();
        root = builder.finish();
        // Finding the ids by name keeps the tests free of the order in which the builder numbers
        // its nodes. This works because the names are unique; the root, "/r", matches none and
        // comes from finish.
        for (NodeId id = 0; id < tree.nodeCount(); ++id) {
            const std::string_view name = tree.name(id);
            NodeId* slot = name == "a"   ? &a
                           : name == "d" ? &d
                           : name == "b" ? &b
                           : name == "e" ? &e
                           : name == "c" ? &c
                           : name == "f" ? &f
                                         : nullptr;
            if (slot != nullptr) *slot = id;
        }
    }
};

TEST(SizeTree, BuildsTotalsItemCountsAndPaths) {
    Fixture fx;
    EXPECT_EQ(fx.tree.root(), fx.root);
    EXPECT_EQ(fx.tree.node(fx.root).apparent, 23u);
    // Folders count as items but not within themselves: a, d, b, e, c and f.
    EXPECT_EQ(fx.tree.node(fx.root).items, 6u);
    EXPECT_EQ(fx.tree.node(fx.d).apparent, 6u);
    EXPECT_EQ(fx.tree.node(fx.d).items, 3u);
    EXPECT_EQ(fx.tree.node(fx.c).parent, fx.e);
    EXPECT_EQ(fx.tree.node(fx.e).parent, fx.d);
    EXPECT_EQ(fx.tree.path(fx.c), "/r/d/e/c");
}

TEST(SizeTree, RemovingShrinksEveryFolderAbove) {
    Fixture fx;
    // Takes out two items, e and c, but one byte: d goes from 6 to 5 and the root from 23 to 22.
    fx.tree.remove(fx.e);
    EXPECT_EQ(fx.tree.node(fx.d).apparent, 5u);
    EXPECT_EQ(fx.tree.node(fx.d).items, 1u);
    EXPECT_EQ(fx.tree.node(fx.root).apparent, 22u);
    EXPECT_EQ(fx.tree.node(fx.root).items, 4u);
    fx.tree.remove(fx.e);  // twice changes nothing
    EXPECT_EQ(fx.tree.node(fx.root).apparent, 22u);
    FolderListing listing;
    listing.show(fx.tree, fx.d, {});
    EXPECT_EQ(listing.rows(), std::vector<NodeId>{fx.b});
}

TEST(SizeTree, ReplacingPutsTheNewSubtreeInPlace) {
    Fixture fx;
    // A second builder on the same tree makes a loose subtree beside the existing one; it joins
    // the folders above only through replace.
    TreeBuilder builder(fx.tree);
    builder.openFolder("ignored", 0);
    builder.addFile("x", 100);
    builder.addFile("y", 50);
    builder.closeFolder(160);  // a known total wins over the sum
    const NodeId fresh = builder.finish();
    fx.tree.replace(fx.e, fresh);
    // The place keeps its old name, so the name given to the new top folder is dropped.
    EXPECT_EQ(fx.tree.name(fx.e), "e");
    EXPECT_EQ(fx.tree.node(fx.e).apparent, 160u);
    // Only the difference moves up: 6 - 1 + 160 = 165 here, and 23 - 1 + 160 = 182 at the root.
    EXPECT_EQ(fx.tree.node(fx.d).apparent, 165u);
    EXPECT_EQ(fx.tree.node(fx.root).apparent, 182u);
    // c goes and x and y come in: 6 - 1 + 2.
    EXPECT_EQ(fx.tree.node(fx.root).items, 7u);
    EXPECT_EQ(fx.tree.root(), fx.root);
    FolderListing listing;
    listing.show(fx.tree, fx.e, {});
    ASSERT_EQ(listing.rows().size(), 2u);
    // The new children's path runs through e and the old folders above it.
    EXPECT_EQ(fx.tree.path(listing.rows()[0]), "/r/d/e/x");
}

TEST(FolderListing, SortsBySizeOrNameEitherWay) {
    Fixture fx;
    FolderListing listing;
    const auto names = [&] {
        std::string text;
        for (NodeId id : listing.rows()) text += fx.tree.name(id);
        return text;
    };
    // Not reversed means largest first for sizes, 10, 7, 6, but A to Z for names.
    listing.show(fx.tree, fx.root, {SortKey::size, false});
    EXPECT_EQ(names(), "afd");
    listing.sort(fx.tree, {SortKey::size, true});
    EXPECT_EQ(names(), "dfa");
    listing.sort(fx.tree, {SortKey::name, false});
    EXPECT_EQ(names(), "adf");
    listing.sort(fx.tree, {SortKey::name, true});
    EXPECT_EQ(names(), "fda");
}

TEST(SizeTree, MarksLastUntilTheirItemGoes) {
    Fixture fx;
    fx.tree.setMarked(fx.a, true);
    fx.tree.setMarked(fx.c, true);
    fx.tree.setMarked(fx.c, true);  // twice is once
    // The second mark on c must not add a second entry, or removing it once would leave a stale id
    // behind.
    EXPECT_EQ(fx.tree.marks().ids(), (std::vector<NodeId>{fx.a, fx.c}));
    // Taking away a folder takes the marks inside it, and nothing else.
    fx.tree.remove(fx.d);
    EXPECT_EQ(fx.tree.marks().ids(), std::vector<NodeId>{fx.a});
    EXPECT_FALSE(fx.tree.node(fx.c).marked);
    // The id of a removed node can still be asked about; isPresent tells whether the item is still
    // in the tree.
    EXPECT_FALSE(fx.tree.isPresent(fx.c));
    EXPECT_TRUE(fx.tree.isPresent(fx.a));
    fx.tree.clearMarks();
    EXPECT_TRUE(fx.tree.marks().empty());
    EXPECT_FALSE(fx.tree.node(fx.a).marked);
}

TEST(SizeTree, KeepsBothSizesAndTheErrorFlagsAbove) {
    SizeTree tree;
    TreeBuilder builder(tree);
    // ItemFacts here holds apparent size, disk size, items below, modification time and flags, in
    // that order.
    builder.openFolder("/r", ItemFacts{4096, 4096, 0, 0, TARVO_NODE_FOLDER});
    builder.openFolder("locked", ItemFacts{4096, 4096, 0, 0, TARVO_NODE_FOLDER | TARVO_NODE_UNREADABLE_FOLDER});
    builder.closeFolder();
    builder.addItem("sparse", ItemFacts{1000000, 0, 0, 7, 0});
    builder.closeFolder();
    const NodeId root = builder.finish();
    // A folder's own size counts when it is given: 4096 + 4096 + 1000000. The sparse file adds
    // nothing to the disk total, which is 4096 + 4096.
    EXPECT_EQ(tree.node(root).apparent, 1008192u);
    EXPECT_EQ(tree.node(root).disk, 8192u);
    EXPECT_EQ(tree.node(root).size(true), 8192u);
    EXPECT_NE(tree.node(root).flags & TARVO_NODE_ERROR_BELOW, 0u);
    EXPECT_EQ(tree.unreadableCount(), 1u);

    // Scanned again and readable now: the error is gone from the folders above.
    const NodeId locked = tree.node(root).firstChild;
    ASSERT_EQ(tree.name(locked), "locked");
    TreeBuilder again(tree);
    again.openFolder("locked", ItemFacts{4096, 4096, 0, 0, TARVO_NODE_FOLDER});
    again.addFile("x", 10);
    again.closeFolder();
    // The flag above has to be worked out anew from what remains, since another child could still
    // hold an error. Here none does, so it goes, and the 10 bytes of x are added.
    tree.replace(locked, again.finish());
    EXPECT_EQ(tree.node(root).flags & TARVO_NODE_ERROR_BELOW, 0u);
    EXPECT_EQ(tree.unreadableCount(), 0u);
    EXPECT_EQ(tree.node(root).apparent, 1008202u);
    EXPECT_EQ(tree.node(root).items, 3u);
}

TEST(SizeTree, RemovingTheUnreadableItemClearsTheFlagAbove) {
    SizeTree tree;
    TreeBuilder builder(tree);
    builder.openFolder("/r", 0);
    builder.openFolder("d", 0);
    // An item that was not examined counts as unreadable just as a locked folder does.
    builder.addItem("bad", ItemFacts{0, 0, 0, 0, TARVO_NODE_NOT_EXAMINED});
    builder.addFile("good", 1);
    builder.closeFolder();
    builder.closeFolder();
    const NodeId root = builder.finish();
    const NodeId d = tree.node(root).firstChild;
    NodeId bad = tree.node(d).firstChild;
    // d has two children with neighbouring ids, so if the first is not "bad" the next one is.
    if (tree.name(bad) != "bad") ++bad;
    ASSERT_NE(tree.node(d).flags & TARVO_NODE_ERROR_BELOW, 0u);
    tree.remove(bad);
    EXPECT_EQ(tree.node(d).flags & TARVO_NODE_ERROR_BELOW, 0u);
    // The flag must clear all the way up, not just in the nearest folder.
    EXPECT_EQ(tree.node(root).flags & TARVO_NODE_ERROR_BELOW, 0u);
    EXPECT_EQ(tree.unreadableCount(), 0u);
}

TEST(SizeTree, RefusesSumsPast64Bits) {
    SizeTree tree;
    TreeBuilder builder(tree);
    builder.openFolder("/r", 0);
    builder.openFolder("d", 0);
    builder.addFile("a", UINT64_MAX);
    builder.addFile("b", 1);
    try {
        // Children are summed when their folder closes, so this is the call that throws. The path
        // in the error is whole although /r is still open.
        builder.closeFolder();
        FAIL() << "no overflow";
    } catch (const SumOverflow& error) {
        EXPECT_EQ(error.where, "/r/d");
    }
}

TEST(FolderListing, SortsByEveryKeyWithFoldersFirstAndHiddenLeftOut) {
    SizeTree tree;
    TreeBuilder builder(tree);
    builder.openFolder("/r", 0);
    builder.addItem("big", ItemFacts{900, 100, 0, 30, 0});  // apparent large, disk small
    builder.addItem(".hid", ItemFacts{50, 50, 0, 40, 0});
    builder.openFolder("dir", ItemFacts{0, 0, 0, 10, TARVO_NODE_FOLDER});
    builder.addFile("x", 1);
    builder.addFile("y", 1);
    builder.closeFolder();
    builder.addItem("small", ItemFacts{10, 200, 0, 20, 0});
    builder.closeFolder();
    const NodeId root = builder.finish();
    FolderListing listing;
    const auto names = [&] {
        std::string text;
        for (NodeId id : listing.rows()) text += std::string(tree.name(id)) + " ";
        return text;
    };
    struct Case {
        SortOrder order;
        const char* expected;
    };
    // The fields after the key are reversed, foldersFirst, diskUsage and hideHidden. By disk small
    // (200) leads big (100); by apparent size big (900) leads small (10). By items the three files
    // tie at 0 and fall back to name order. Reversing turns the order within folders and within
    // files, but with foldersFirst dir stays on top.
    const Case cases[] = {
        {{SortKey::size, false, false, true, false}, "small big .hid dir "},
        {{SortKey::size, false, false, false, false}, "big .hid small dir "},
        {{SortKey::size, true, false, false, false}, "dir small .hid big "},
        {{SortKey::items, false, false, true, false}, "dir .hid big small "},
        {{SortKey::modified, false, false, true, false}, ".hid big small dir "},
        {{SortKey::modified, true, false, true, false}, "dir small big .hid "},
        {{SortKey::size, false, true, true, false}, "dir small big .hid "},
        {{SortKey::size, true, true, true, false}, "dir .hid big small "},
        {{SortKey::name, false, false, true, true}, "big dir small "},
    };
    for (const Case& c : cases) {
        listing.show(tree, root, c.order);
        EXPECT_EQ(names(), c.expected) << static_cast<int>(c.order.key) << c.order.reversed << c.order.foldersFirst
                                       << c.order.diskUsage << c.order.hideHidden;
    }
}

// A folder of made-up children that counts how often it was opened; a child named with a
// trailing "/" is a folder whose own children are three files of 1 byte.
class CountedFolder : public UnopenedFolder {
public:
    // The counter is held by reference and handed on to sub-folders, so it counts openings at
    // every depth and must outlive the use of this object.
    CountedFolder(std::vector<std::string> names, int& opened) : names_(std::move(names)), opened_(opened) {}
    void addChildren(SizeTree& tree, NodeId folder) override {
        ++opened_;
        for (const std::string& name : names_) {
            if (name.ends_with('/')) {
                // The facts must state the totals of the three files in advance: 3 bytes apparent,
                // 3 on disk and 3 items, since the parent shows them before this folder is opened.
                ItemFacts facts{3, 3, 3, 0, TARVO_NODE_FOLDER};
                tree.addChild(folder, name.substr(0, name.size() - 1), facts,
                              std::make_unique<CountedFolder>(std::vector<std::string>{"x", "y", "z"}, opened_));
            } else {
                tree.addChild(folder, name, ItemFacts{1, 1}, nullptr);
            }
        }
    }

private:
    std::vector<std::string> names_;
    int& opened_;
};

TEST(SizeTree, AnAttachedFolderComesInWhenOpenedAndOnlyOnce) {
    SizeTree tree;
    int opened = 0;
    const NodeId root =
        tree.addTop("/r", ItemFacts{5, 5, 5, 0, TARVO_NODE_FOLDER},
                    std::make_unique<CountedFolder>(std::vector<std::string>{"sub/", "a", "b"}, opened));
    // Only the top node exists so far; its totals come from the facts, not from children.
    EXPECT_EQ(tree.nodeCount(), 1u);
    EXPECT_EQ(tree.node(root).childCount, 0u);
    EXPECT_FALSE(tree.node(root).isEmptyFolder());  // its items are known before it is open

    FolderListing listing;
    listing.show(tree, root, SortOrder{});
    // Showing a folder opens it, and the second show must find the children already there instead
    // of adding them again.
    listing.show(tree, root, SortOrder{});
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(listing.rows().size(), 3u);
    EXPECT_EQ(tree.nodeCount(), 4u);  // the sub-folder's children are not in yet
    const NodeId sub = tree.node(root).firstChild;
    EXPECT_EQ(tree.name(sub), "sub");
    EXPECT_EQ(tree.path(sub), "/r/sub");

    // Removing the unopened folder shrinks the root and never opens it.
    tree.remove(sub);
    // The unopened folder's stated totals are what is taken off: 5 - 3 = 2 bytes, and 5 - 4 = 1
    // items, for sub and the three it declares.
    EXPECT_EQ(tree.node(root).apparent, 2u);
    EXPECT_EQ(tree.node(root).items, 1u);
    // Opening a removed folder must not call its addChildren.
    tree.open(sub);
    EXPECT_EQ(opened, 1);
}

TEST(SizeTree, AReplacementStillToOpenOpensInThePlaceItTook) {
    Fixture fx;
    int opened = 0;
    const NodeId fresh =
        fx.tree.addTop("e", ItemFacts{30, 30, 3, 0, TARVO_NODE_FOLDER},
                       std::make_unique<CountedFolder>(std::vector<std::string>{"p", "q", "r"}, opened));
    // Replacing moves the pending children source along with the facts, without opening it: d
    // becomes 6 - 1 + 30 = 35.
    fx.tree.replace(fx.e, fresh);
    EXPECT_EQ(fx.tree.node(fx.d).apparent, 35u);
    EXPECT_EQ(opened, 0);
    fx.tree.open(fx.e);
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(fx.tree.node(fx.e).childCount, 3u);
    const NodeId first = fx.tree.node(fx.e).firstChild;
    // addChildren has to be given the id of the place taken over, not that of the loose node, or
    // the children would hang outside the tree.
    EXPECT_EQ(fx.tree.node(first).parent, fx.e);
    EXPECT_EQ(fx.tree.path(first), "/r/d/e/p");
}

// A folder whose children come in with the facts given.
class ListedFolder : public UnopenedFolder {
public:
    explicit ListedFolder(std::vector<std::pair<std::string, ItemFacts>> children) : children_(std::move(children)) {}
    void addChildren(SizeTree& tree, NodeId folder) override {
        // The null last argument means that a child has nothing further to open.
        for (const auto& [name, facts] : children_) tree.addChild(folder, name, facts, nullptr);
    }

private:
    std::vector<std::pair<std::string, ItemFacts>> children_;
};

// Each scanned folder keeps the device and inode it was scanned with, and no other item
// does; a folder scanned again takes its new identity, or none from a tree without one.
TEST(SizeTree, KeepsEachScannedFoldersIdentityThroughScansAgain) {
    const auto folder = [](std::uint64_t device, std::uint64_t inode) {
        return ItemFacts{0, 0, 0, 0, TARVO_NODE_FOLDER, device, inode};
    };
    SizeTree tree;
    // "unknown" has inode 0, which stands for no identity, and "file" has an inode but is not a
    // folder. "mounted" shares inode 2 with the root and differs by device, so both numbers are
    // needed.
    const NodeId root = tree.addTop("/r", folder(1, 2),
                                    std::make_unique<ListedFolder>(std::vector<std::pair<std::string, ItemFacts>>{
                                        {"a", folder(1, 10)},
                                        {"file", ItemFacts{0, 0, 0, 0, 0, 1, 11}},
                                        {"unknown", folder(1, 0)},
                                        {"mounted", folder(7, 2)},
                                        {"b", folder(1, 13)},
                                    }));
    tree.open(root);
    const NodeId a = tree.node(root).firstChild;
    // Children added in one opening get consecutive ids in the order they were added; the name
    // check on b confirms the offsets.
    const NodeId file = a + 1, unknown = a + 2, mounted = a + 3, b = a + 4;
    ASSERT_EQ(tree.name(b), "b");
    // Writes the six identities as device:inode, or "-" for none, so one comparison also catches a
    // change to a node that was not replaced.
    const auto identities = [&] {
        std::string text;
        for (NodeId id : {root, a, file, unknown, mounted, b}) {
            const std::optional<FolderIdentity> identity = tree.folderIdentity(id);
            text += identity ? std::to_string(identity->device) + ":" + std::to_string(identity->inode) + " " : "- ";
        }
        return text;
    };
    EXPECT_EQ(identities(), "1:2 1:10 - - 7:2 1:13 ");

    // Scanned again: from a scan, its new identity; from an export's tree, none.
    tree.replace(a, tree.addTop("a", folder(1, 20), nullptr));
    EXPECT_EQ(identities(), "1:2 1:20 - - 7:2 1:13 ");
    TreeBuilder exported(tree);
    // The builder is given 1:30, yet a tree built this way records no identity, so the old 7:2 has
    // to go and not linger.
    exported.openFolder("mounted", folder(1, 30));
    exported.closeFolder();
    tree.replace(mounted, exported.finish());
    EXPECT_EQ(identities(), "1:2 1:20 - - - 1:13 ");
    // A folder that had none before, between two that have one.
    tree.replace(unknown, tree.addTop("unknown", folder(8, 40), nullptr));
    // Gives "mounted" an identity again after it had lost one, while its neighbours keep theirs.
    tree.replace(mounted, tree.addTop("mounted", folder(7, 50), nullptr));
    EXPECT_EQ(identities(), "1:2 1:20 - 8:40 7:50 1:13 ");
    // Scanned again as a file: no longer a folder.
    tree.replace(b, tree.addTop("b", ItemFacts{0, 0, 0, 0, 0, 1, 60}, nullptr));
    EXPECT_EQ(identities(), "1:2 1:20 - 8:40 7:50 - ");
}

}  // namespace
