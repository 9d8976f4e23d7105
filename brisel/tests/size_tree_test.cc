#include "size_tree.h"

#include <gtest/gtest.h>

#include "folder_listing.h"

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
        for (NodeId id = 0; id < tree.nodeCount(); ++id) {
            const std::string_view name = tree.name(id);
            NodeId* slot = name == "a" ? &a : name == "d" ? &d : name == "b" ? &b
                         : name == "e" ? &e : name == "c" ? &c : name == "f" ? &f : nullptr;
            if (slot != nullptr) *slot = id;
        }
    }
};

TEST(SizeTree, BuildsTotalsItemCountsAndPaths) {
    Fixture fx;
    EXPECT_EQ(fx.tree.root(), fx.root);
    EXPECT_EQ(fx.tree.node(fx.root).size, 23u);
    EXPECT_EQ(fx.tree.node(fx.root).items, 6u);
    EXPECT_EQ(fx.tree.node(fx.d).size, 6u);
    EXPECT_EQ(fx.tree.node(fx.d).items, 3u);
    EXPECT_EQ(fx.tree.node(fx.c).parent, fx.e);
    EXPECT_EQ(fx.tree.node(fx.e).parent, fx.d);
    EXPECT_EQ(fx.tree.path(fx.c), "/r/d/e/c");
}

TEST(SizeTree, RemovingShrinksEveryFolderAbove) {
    Fixture fx;
    fx.tree.remove(fx.e);
    EXPECT_EQ(fx.tree.node(fx.d).size, 5u);
    EXPECT_EQ(fx.tree.node(fx.d).items, 1u);
    EXPECT_EQ(fx.tree.node(fx.root).size, 22u);
    EXPECT_EQ(fx.tree.node(fx.root).items, 4u);
    fx.tree.remove(fx.e);  // twice changes nothing
    EXPECT_EQ(fx.tree.node(fx.root).size, 22u);
    FolderListing listing;
    listing.show(fx.tree, fx.d, {});
    EXPECT_EQ(listing.rows(), std::vector<NodeId>{fx.b});
}

TEST(SizeTree, ReplacingPutsTheNewSubtreeInPlace) {
    Fixture fx;
    TreeBuilder builder(fx.tree);
    builder.openFolder("ignored", 0);
    builder.addFile("x", 100);
    builder.addFile("y", 50);
    builder.closeFolder(160);  // a known total wins over the sum
    const NodeId fresh = builder.finish();
    fx.tree.replace(fx.e, fresh);
    EXPECT_EQ(fx.tree.name(fx.e), "e");
    EXPECT_EQ(fx.tree.node(fx.e).size, 160u);
    EXPECT_EQ(fx.tree.node(fx.d).size, 165u);
    EXPECT_EQ(fx.tree.node(fx.root).size, 182u);
    EXPECT_EQ(fx.tree.node(fx.root).items, 7u);
    EXPECT_EQ(fx.tree.root(), fx.root);
    FolderListing listing;
    listing.show(fx.tree, fx.e, {});
    ASSERT_EQ(listing.rows().size(), 2u);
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
    listing.show(fx.tree, fx.root, {SortKey::size, false});
    EXPECT_EQ(names(), "afd");
    listing.sort(fx.tree, {SortKey::size, true});
    EXPECT_EQ(names(), "dfa");
    listing.sort(fx.tree, {SortKey::name, false});
    EXPECT_EQ(names(), "adf");
    listing.sort(fx.tree, {SortKey::name, true});
    EXPECT_EQ(names(), "fda");
}

}  // namespace
