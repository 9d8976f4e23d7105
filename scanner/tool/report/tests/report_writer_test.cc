/*
 * Checks the report from a scan to the finished page. Scan holds a scanned temporary tree,
 * reportOf builds a ReportTree from one, and pageOf collects a page in memory, so a test can look
 * at the step it is about: the tiles, the JSON or the page. Where a limit is tested it is set
 * tight enough to decide the result, and expected sizes come from the files written or from lstat.
 */
#include "report_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "report_data.h"
#include "report_page.h"
#include "report_tree.h"
#include "support/temp_tree.h"

namespace {

// Lets unique_ptr give the handle back through the library's own release call instead of delete.
struct ResultDeleter {
    void operator()(FolderSizeResult* result) const { releaseResult(result); }
};
struct NodeDeleter {
    void operator()(FileNodeHandle* node) const { releaseFileNode(node); }
};

// A disk-usage scan of path, as the tool makes it.
class Scan {
public:
    explicit Scan(const std::string& path, bool allocated = false) {
        // Value-initialised, so the options not set below are zero.
        FolderSizeOptions options{};
        options.size = sizeof options;
        options.useAllocatedSize = allocated;
        options.diskUsageRules = true;
        result_.reset(calculateFolderSizesWithOptions(path.c_str(), &options, nullptr));
        // A failed scan leaves both pointers null, and root() then returns null for the caller to
        // check.
        if (result_) root_.reset(getResultRootNode(result_.get()));
    }
    const FileNodeHandle* root() const { return root_.get(); }

private:
    // Members are destroyed in reverse order, so the root node is released before the result it
    // was taken from. Keep them declared this way round.
    std::unique_ptr<FolderSizeResult, ResultDeleter> result_;
    std::unique_ptr<FileNodeHandle, NodeDeleter> root_;
};

// The scan is gone when this returns. The report can outlive it because its nodes hold their own
// strings and numbers.
ReportTree reportOf(const TempTree& tree, const ReportTreeLimits& limits, bool apparent = true) {
    const Scan scan(tree.root());
    EXPECT_NE(scan.root(), nullptr);
    return buildReportTree(scan.root(), tree.root(), apparent, limits);
}

// Looks at direct children only, by their escaped name. The pointer leads into folder, so the
// report must outlive it.
const ReportNode* childNamed(const ReportNode& folder, const std::string& name) {
    for (const ReportNode& child : folder.children) {
        if (child.name == name) return &child;
    }
    return nullptr;
}

// Counts the node itself and merged tiles too, which is how maxNodes counts.
std::size_t countNodes(const ReportNode& node) {
    std::size_t count = 1;
    for (const ReportNode& child : node.children) count += countNodes(child);
    return count;
}

void forEachNode(const ReportNode& node, const std::function<void(const ReportNode&)>& visit) {
    visit(node);
    for (const ReportNode& child : node.children) forEachNode(child, visit);
}

std::string pageOf(const std::string& dataJson) {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = ::open_memstream(&buffer, &length);
    EXPECT_TRUE(writeReportPage(out, dataJson));
    // The stream sets buffer and length for good only when flushed or closed, so closing has to
    // come before the page is copied. The buffer is malloc memory, ours to free.
    std::fclose(out);
    std::string page(buffer, length);
    std::free(buffer);
    return page;
}

TEST(ReportTree, NamesAreEscapedAsTheBrowserShowsThemAndStayTextInThePage) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xff\xfe", "bad\\xff\\xfe"},
        {"tab\tand\nline", "tab\\x09and\\x0aline"},
        {"back\\slash", "back\\\\slash"},
        {"\"><img src=x onerror=alert(1)>", "\"><img src=x onerror=alert(1)>"},
        {"<script>alert(1)<\\script>", "<script>alert(1)<\\\\script>"},
        {"<!-- comment", "<!-- comment"},
        {"a&amp;b", "a&amp;b"},
    };
    TempTree tree;
    for (const auto& c : cases) tree.file("names/" + c.name, 1000);
    // A name cannot hold '/': "</script>" comes as a folder "<" and an item in it.
    tree.file("names/</script><script>alert(2)", 1000);
    // With no minimum share, and ten items in names/ against a default cap of 200, each name must
    // get its own tile.
    ReportTreeLimits limits;
    limits.minShare = 0;
    const ReportTree report = reportOf(tree, limits);
    const ReportNode* names = childNamed(report.root, "names");
    ASSERT_NE(names, nullptr);
    for (const auto& c : cases) EXPECT_NE(childNamed(*names, c.shown), nullptr) << c.shown;

    // The host name goes in raw, control characters included. Item names are escaped when the tree
    // is built, this one by reportDataJson.
    ScanFacts facts;
    facts.hostName = "host\x1b]0;title\x07";
    const std::string json = reportDataJson(report, facts);
    // Nothing in the data can end its <script> element or open a comment or a tag.
    EXPECT_EQ(json.find('<'), std::string::npos);
    EXPECT_EQ(json.find('>'), std::string::npos);
    EXPECT_EQ(json.find('&'), std::string::npos);
    // And it reads back as the same names.
    const nlohmann::json data = nlohmann::json::parse(json);
    EXPECT_EQ(data["host"], "host\\x1b]0;title\\x07");
    // A node is an array in the JSON, its name at index 0 and its children at 6. names/ is the
    // root's only child, hence the last 0.
    const nlohmann::json& namesJson = data["root"][6][0];
    ASSERT_EQ(namesJson[0], "names");
    std::vector<std::string> read;
    for (const nlohmann::json& child : namesJson[6]) read.push_back(child[0]);
    for (const auto& c : cases) EXPECT_NE(std::find(read.begin(), read.end(), c.shown), read.end()) << c.shown;

    // The page has script elements of its own, so these searches use text that could only come
    // from the item names.
    const std::string page = pageOf(json);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("</script><script>alert"), std::string::npos);
    EXPECT_EQ(page.find("<!-- comment"), std::string::npos);
}

TEST(ReportTree, SmallItemsAndItemsPastTheCapAreMergedPerFolder) {
    TempTree tree;
    // small/: one item of 100000 bytes and 30 of 10 (each under 0.1 % of the folder).
    tree.file("small/big", 100000);
    for (int i = 0; i < 30; ++i) tree.file("small/tiny" + std::to_string(i), 10);
    // capped/: 10 items of 1000 bytes, kept 4 at most.
    for (int i = 0; i < 10; ++i) tree.file("capped/item" + std::to_string(i), 1000);
    // lone/: a large item and one small one: a lone small item is shown, not merged alone.
    tree.file("lone/large", 100000);
    tree.file("lone/small", 1);
    // In small/ the bound is 0.1 % of just over 100300 bytes, about 100, so the 10-byte files fall
    // under it. In capped/ each item is far above its bound and only the cap of 4 merges the other
    // 6.
    ReportTreeLimits limits;
    limits.minShare = 0.001;
    limits.maxPerFolder = 4;
    const ReportTree report = reportOf(tree, limits);

    const struct {
        std::string folder;
        std::size_t kept;    // shown one by one
        std::string merged;  // the merged tile's label, or empty
        std::uint64_t mergedSize;
        std::uint64_t mergedItems;
    } cases[] = {
        {"small", 1, "(30 smaller items)", 300, 30},
        {"capped", 4, "(6 smaller items)", 6000, 6},
        {"lone", 2, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const ReportNode* folder = childNamed(report.root, c.folder);
        ASSERT_NE(folder, nullptr);
        // The merged tile is one more child after the kept ones: small/ has 1 + 1 children,
        // capped/ 4 + 1, lone/ just 2.
        const std::size_t merged = c.merged.empty() ? 0 : 1;
        ASSERT_EQ(folder->children.size(), c.kept + merged);
        for (std::size_t i = 0; i < c.kept; ++i) EXPECT_EQ(folder->children[i].flags & kReportMerged, 0u);
        if (merged == 0) continue;
        const ReportNode& tile = folder->children.back();
        EXPECT_EQ(tile.flags, kReportMerged);
        EXPECT_EQ(tile.name, c.merged);
        EXPECT_EQ(tile.size, c.mergedSize);
        EXPECT_EQ(tile.apparentSize, c.mergedSize);
        EXPECT_EQ(tile.itemCount, c.mergedItems);
        // Kept and merged items together weigh what the folder's items weigh.
        std::uint64_t shown = 0;
        for (const ReportNode& child : folder->children) shown += child.size;
        // A folder's own entry has a size too, which counts in folder->size but gets no tile.
        // st_size is the right one to add as reportOf shows apparent sizes by default.
        EXPECT_EQ(shown + lstatOf(tree.path(c.folder)).st_size, folder->size);
    }
}

// Folders are opened by size: large and its a (250000 bytes of files each), then medium (100000),
// then little (5000). After a's items 10 of the 12 tiles are used, medium takes the last 2, and
// little gets none.
TEST(ReportTree, RunningOutOfRoomLeavesTheSmallestFoldersUnopened) {
    TempTree tree;
    for (int i = 0; i < 5; ++i) tree.file("large/a/f" + std::to_string(i), 50000);
    for (int i = 0; i < 5; ++i) tree.file("medium/f" + std::to_string(i), 20000);
    for (int i = 0; i < 5; ++i) tree.file("little/f" + std::to_string(i), 1000);
    ReportTreeLimits limits;
    limits.minShare = 0;
    limits.maxNodes = 12;  // root, 3 folders, large's a and its 5 items: 10; medium's 5 do not fit whole
    const ReportTree report = reportOf(tree, limits);
    EXPECT_LE(countNodes(report.root), limits.maxNodes);

    const ReportNode* large = childNamed(report.root, "large");
    const ReportNode* medium = childNamed(report.root, "medium");
    const ReportNode* little = childNamed(report.root, "little");
    ASSERT_TRUE(large && medium && little);
    ASSERT_EQ(large->children.size(), 1u);
    EXPECT_EQ(large->children[0].children.size(), 5u);
    // medium was opened with what room was left: one item and the rest merged.
    ASSERT_EQ(medium->children.size(), 2u);
    // One of medium's five items is kept, so the merged tile stands for 5 - 1 = 4.
    EXPECT_EQ(medium->children[1].name, "(4 smaller items)");
    EXPECT_EQ(medium->flags & kReportContentsLeftOut, 0u);
    EXPECT_TRUE(little->children.empty());
    EXPECT_NE(little->flags & kReportContentsLeftOut, 0u);
    // An unopened folder still tells how many items it holds, though it has no children in the
    // report.
    EXPECT_EQ(little->itemCount, 5u);
}

TEST(ReportTree, LongNamesAreBoundByTheDataSize) {
    TempTree tree;
    // Sixty names of over 200 bytes make more than 12000 bytes, three times maxBytes. The caps on
    // items and tiles are far off, so only the data size can cause the merging.
    for (int i = 0; i < 60; ++i) tree.file(std::to_string(i) + std::string(200, 'n'), 1000 + i);
    ReportTreeLimits limits;
    limits.minShare = 0;
    limits.maxBytes = 4000;
    const ReportTree report = reportOf(tree, limits);
    ASSERT_FALSE(report.root.children.empty());
    EXPECT_LT(report.root.children.size(), 60u);
    const ReportNode& merged = report.root.children.back();
    EXPECT_EQ(merged.flags, kReportMerged);
    // The merged tile is itself a child, hence the - 1: with 10 items kept there would be 11
    // children and 50 items merged.
    EXPECT_EQ(merged.itemCount, 60 - (report.root.children.size() - 1));
    // The data's size stays near the bound (the host and time come on top).
    EXPECT_LE(reportDataJson(report, ScanFacts{}).size(), limits.maxBytes + 300);
}

TEST(ReportTree, TheSizeShownIsDiskUsageOrApparentSize) {
    TempTree tree;
    // A file with a large length but few blocks on disk: it outweighs data by apparent size and
    // must weigh less by disk usage, so the order of the two flips between the rounds.
    tree.sparseFile("holes", 10'000'000);
    tree.file("data", 123456);
    // One scan serves both rounds, since its nodes carry both sizes and apparent only picks the
    // one shown.
    const Scan scan(tree.root(), true);
    for (const bool apparent : {false, true}) {
        SCOPED_TRACE(apparent ? "apparent" : "disk usage");
        const ReportTree report = buildReportTree(scan.root(), tree.root(), apparent, ReportTreeLimits{});
        EXPECT_EQ(report.apparentSizes, apparent);
        forEachNode(report.root, [&](const ReportNode& node) {
            EXPECT_EQ(node.size, apparent ? node.apparentSize : node.diskUsage) << node.name;
        });
        const ReportNode* holes = childNamed(report.root, "holes");
        const ReportNode* data = childNamed(report.root, "data");
        ASSERT_TRUE(holes && data);
        EXPECT_EQ(holes->apparentSize, 10'000'000u);
        // st_blocks counts units of 512 bytes, whatever the file system's block size.
        EXPECT_EQ(holes->diskUsage, std::uint64_t(lstatOf(tree.path("holes")).st_blocks) * 512);
        EXPECT_EQ(data->apparentSize, 123456u);
        EXPECT_EQ(data->diskUsage, std::uint64_t(lstatOf(tree.path("data")).st_blocks) * 512);
        // Largest first by the size shown.
        EXPECT_EQ(report.root.children[0].name, apparent ? "holes" : "data");
        EXPECT_EQ(report.root.itemCount, 2u);
        EXPECT_EQ(report.unreadableCount, 0u);
    }
}

TEST(ReportPage, HoldsEveryPartAndTheDataOnce) {
    // The data holds text that looks like the page's own placeholders. It must come through
    // unchanged, so filling in the page may not replace anything inside data already inserted.
    const std::string page = pageOf(R"({"marker":"@DATA@ @STYLE@"})");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("d3js.org/d3-hierarchy/ v3.1.3"), std::string::npos);
    EXPECT_NE(page.find("Permission to use, copy, modify, and/or distribute this software"), std::string::npos);
    EXPECT_NE(page.find(R"(<script id="report-data" type="application/json">{"marker":"@DATA@ @STYLE@"}</script>)"),
              std::string::npos);
    // Nothing is loaded from elsewhere: the page forbids it.
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(page.find(" src="), std::string::npos);
    // No placeholder may be left over. @STYLE@ and @DATA@ cannot be checked this way, as the
    // marker above contains them.
    EXPECT_EQ(page.find("@LAYOUT@"), std::string::npos);
    EXPECT_EQ(page.find("@SCRIPT@"), std::string::npos);
}

// A failed write, and a token cancelled before the report is made, which then writes nothing.
TEST(ReportWriter, AFailedWriteAndACancelledTokenAreReported) {
    TempTree tree;
    tree.file("a", 10);
    const Scan scan(tree.root());
    ReportSettings settings;
    settings.rootName = tree.root();
    // Cancelled before any writeReport call, so the outcome does not depend on timing.
    CancellationToken* cancelled = createCancellationToken();
    cancelToken(cancelled);
    // Writes to /dev/full fail with ENOSPC. Stdio may hold the text back until a flush, so
    // writeReport has to notice the error itself: its outcome is compared before fclose runs.
    const struct {
        std::string output;
        CancellationToken* token;
        ExportOutcome outcome;
    } cases[] = {
        {"/dev/full", nullptr, ExportOutcome::writeFailed},
        {tree.path("cancelled.html"), cancelled, ExportOutcome::cancelled},
        {tree.path("written.html"), nullptr, ExportOutcome::written},
    };
    for (const auto& c : cases) {
        std::FILE* out = std::fopen(c.output.c_str(), "w");
        ASSERT_NE(out, nullptr) << c.output;
        EXPECT_EQ(writeReport(out, scan.root(), settings, c.token), c.outcome) << c.output;
        std::fclose(out);
    }
    // The cases hold the bare pointer, so it is released only after the loop.
    releaseCancellationToken(cancelled);
    // fopen has created the file in any case; its length of 0 is what shows that nothing was
    // written.
    EXPECT_EQ(logicalSize(tree.path("cancelled.html")), 0u);
    EXPECT_GT(logicalSize(tree.path("written.html")), 0u);
}

}  // namespace
