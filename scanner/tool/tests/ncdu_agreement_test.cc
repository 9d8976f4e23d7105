// tarvo's export against ncdu's own: ncdu imports it ("ncdu -f") and its re-export holds the
// same items, with the same sizes in both size modes, the same hard links, special files,
// read errors and excluded file systems, as ncdu's own scan of the same tree.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temp_tree.h"
#include "support/tool_process.h"

namespace {

const std::string kTarvo = TARVO_TOOL_PATH;

// One line per item: its path below the root and what ncdu records of it (a missing size is
// 0, as ncdu leaves zeros out). The root's own name and device are left out.
void describe(const nlohmann::json& item, const std::string& parent, std::vector<std::string>& out) {
    const bool folder = item.is_array();
    const nlohmann::json& info = folder ? item.at(0) : item;
    const std::string path = parent.empty() ? "." : parent + "/" + info.at("name").get<std::string>();
    std::ostringstream line;
    line << path << (folder ? "/" : "") << " asize=" << info.value("asize", 0ull)
         << " dsize=" << info.value("dsize", 0ull);
    for (const char* key : {"ino", "nlink"}) {
        if (info.contains(key)) line << " " << key << "=" << info.at(key).dump();
    }
    for (const char* key : {"hlnkc", "notreg", "read_error"}) {
        if (info.value(key, false)) line << " " << key;
    }
    if (info.contains("excluded")) line << " excluded=" << info.at("excluded").get<std::string>();
    out.push_back(line.str());
    if (!folder) return;
    for (std::size_t i = 1; i < item.size(); ++i) describe(item.at(i), path, out);
}

std::vector<std::string> itemsOf(const std::string& exportText) {
    const nlohmann::json document = nlohmann::json::parse(exportText);
    std::vector<std::string> items;
    describe(document.at(3), "", items);
    std::sort(items.begin(), items.end());
    return items;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Runs a command as root or as 65534 with a home of its own (ncdu reads its settings there).
ToolRun run(std::vector<std::string> args, bool asNobody, const std::string& home) {
    args.insert(args.begin(), {"env", "HOME=" + home});
    ToolLaunch launch{args};
    launch.asNobody = asNobody;
    return runTool(launch);
}

TEST(NcduAgreement, NcduReadsTheExportAsItsOwnScanOfTheSameTree) {
    TempTree tree;
    tree.file("data/big", 300'000);
    tree.hardLink("data/big-again", "data/big");
    tree.hardLink("elsewhere/big-link", "data/big");
    tree.sparseFile("sparse", 64u << 20);
    tree.file("empty-file", 0);
    tree.folder("empty-folder");
    tree.symlink("dangling", "no-such-target");
    tree.fifo("pipe");
    tree.file("locked/inside", 5000);
    tree.file("secret", 3000);
    tree.file("odd/tab\there", 5);
    tree.folder("scratch");
    tree.openToEveryone();
    ::chmod(tree.path("locked").c_str(), 0700);
    ::chmod(tree.path("secret").c_str(), 0600);
    ::chmod(tree.path("scratch").c_str(), 0777);

    for (const bool asNobody : {false, true}) {
        const std::string label = asNobody ? "as 65534" : "as root";
        const std::string own = tree.path("scratch/own.json");
        const std::string ours = tree.path("scratch/ours.json");
        const std::string again = tree.path("scratch/again.json");
        const std::string home = tree.path("scratch");

        const ToolRun ncdu = run({"ncdu", "-x", "-o", own, tree.root()}, asNobody, home);
        ASSERT_EQ(ncdu.exitCode, 0) << ncdu.err;
        const ToolRun tarvo = run({kTarvo, "-o", ours, tree.root()}, asNobody, home);
        EXPECT_EQ(tarvo.exitCode, asNobody ? 1 : 0) << tarvo.err;
        const ToolRun imported = run({"ncdu", "-f", ours, "-o", again}, asNobody, home);
        ASSERT_EQ(imported.exitCode, 0) << "ncdu rejected the export: " << imported.err;

        std::vector<std::string> expected = itemsOf(readFile(own));
        // The exports are made inside the tree; ncdu's own scan met its own file there.
        std::erase_if(expected, [](const std::string& line) { return line.starts_with("./scratch/"); });
        std::vector<std::string> actual = itemsOf(readFile(again));
        std::erase_if(actual, [](const std::string& line) { return line.starts_with("./scratch/"); });
        EXPECT_EQ(joined(actual), joined(expected)) << label;
        ::unlink(own.c_str());
        ::unlink(ours.c_str());
        ::unlink(again.c_str());
    }
}

// Another file system is an excluded item, as ncdu -x writes it.
TEST(NcduAgreement, OtherFileSystemsAreExcludedItems) {
    TempTree tree;
    tree.file("a", 100);
    tree.folder("other");
    tree.folder("scratch");
    const std::string script =
        "mount -t tmpfs tarvo-test \"$R/other\" && echo x > \"$R/other/f\" || exit 9\n"
        "ncdu -x -o \"$R/scratch/own.json\" \"$R\" && \"$T\" -o \"$R/scratch/ours.json\" \"$R\" &&"
        " ncdu -f \"$R/scratch/ours.json\" -o \"$R/scratch/again.json\"\n";
    const ToolRun both = runTool({"env", "T=" + kTarvo, "R=" + tree.root(), "HOME=" + tree.root(), "unshare", "--mount",
                                  "--propagation", "private", "sh", "-c", script});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    std::vector<std::string> expected = itemsOf(readFile(tree.path("scratch/own.json")));
    std::vector<std::string> actual = itemsOf(readFile(tree.path("scratch/again.json")));
    std::erase_if(expected, [](const std::string& line) { return line.starts_with("./scratch/"); });
    std::erase_if(actual, [](const std::string& line) { return line.starts_with("./scratch/"); });
    EXPECT_EQ(joined(actual), joined(expected));
    EXPECT_NE(joined(actual).find("./other/ asize=0 dsize=0 excluded=othfs"), std::string::npos) << joined(actual);
}

}  // namespace
