// The built tool writing reports, as a user runs it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_tree.h"
#include "tarvo.h"
#include "support/tool_process.h"

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The data a report's page holds.
nlohmann::json reportData(const std::string& page) {
    const std::string start = "<script id=\"report-data\" type=\"application/json\">";
    const std::size_t from = page.find(start);
    if (from == std::string::npos) return nullptr;
    const std::size_t to = page.find("</script>", from);
    return nlohmann::json::parse(page.substr(from + start.size(), to - from - start.size()));
}

// The names in folder, the temporary files of a write included.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReportEndToEnd, WritesOneSelfContainedPage) {
    TempTree tree;
    tree.file("scanned/a", 5000);
    tree.file("scanned/sub/b", 3000);
    tree.folder("out");
    const std::string report = tree.path("out/report.html");
    const ToolRun run = runTool({TARVO_TOOL_PATH, "--report", report, tree.path("scanned")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(namesIn(tree.path("out")), std::vector<std::string>{"report.html"});
    const std::string page = contentOf(report);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    const nlohmann::json data = reportData(page);
    EXPECT_EQ(data["root"][0], tree.path("scanned"));
    EXPECT_EQ(data["root"][4], 3);  // a, sub and b
    EXPECT_EQ(data["sizeShown"], "disk");
    EXPECT_EQ(lstatOf(report).st_mode & 07777, 0644u);  // as a new file under umask 022
}

// What could not be read is counted, the report is still written, and the exit status says so.
TEST(ReportEndToEnd, UnreadableItemsAreCountedAndExitWithOne) {
    TempTree tree;
    tree.file("scanned/readable", 5000);
    tree.file("scanned/closed/hidden", 3000);
    tree.folder("out");
    tree.openToEveryone();
    ::chmod(tree.path("scanned/closed").c_str(), 0700);  // root's: 65534 cannot list it
    ::chmod(tree.path("out").c_str(), 0777);
    const std::string report = tree.path("out/report.html");
    const ToolRun run = runTool({{TARVO_TOOL_PATH, "--report", report, tree.path("scanned")}, true});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("closed"), std::string::npos) << run.err;
    const nlohmann::json data = reportData(contentOf(report));
    EXPECT_EQ(data["unreadable"], 1);
    // The folder is shown with its own sizes and flagged; its parent as having such below.
    const struct stat closed = lstatOf(tree.path("scanned/closed"));
    const std::uint64_t disk = std::uint64_t(closed.st_blocks) * 512;
    const nlohmann::json expected = {"closed", disk, closed.st_size,
                                     disk,     0,    TARVO_NODE_FOLDER | TARVO_NODE_UNREADABLE_FOLDER};
    EXPECT_NE(std::find(data["root"][6].begin(), data["root"][6].end(), expected), data["root"][6].end())
        << data["root"].dump();
    EXPECT_NE(data["root"][5].get<unsigned>() & TARVO_NODE_ERROR_BELOW, 0u);
}

// Whatever stops the write, no partial report is left and an earlier one stays whole.
TEST(ReportEndToEnd, AReportThatCannotBeWrittenExitsWithOneAndLeavesNothingPartial) {
    TempTree tree;
    for (int i = 0; i < 200; ++i) tree.file("scanned/file" + std::to_string(i), 100 + i);
    tree.folder("out");
    const std::string report = tree.path("out/report.html");
    tree.file("out/report.html", 10, 'o');
    const std::string earlier = contentOf(report);
    tree.openToEveryone();
    ::chmod(tree.path("out").c_str(), 0755);  // not writable by 65534

    const struct {
        const char* what;
        ToolLaunch launch;
        const char* says;
    } cases[] = {
        {"a folder that is not there",
         {{TARVO_TOOL_PATH, "--report", tree.path("missing/report.html"), tree.path("scanned")}},
         "No such file or directory"},
        {"a folder it may not write",
         {{TARVO_TOOL_PATH, "--report", report, tree.path("scanned")}, true},
         "Permission denied"},
        // The file size limit ends the write half-way (SIGXFSZ ignored, so write fails).
        {"a write that fails half-way",
         {{"sh", "-c", "trap '' XFSZ; exec prlimit --fsize=4000 \"$@\"", "sh", TARVO_TOOL_PATH, "--report", report,
           tree.path("scanned")}},
         "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = runTool(c.launch);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("tarvo: cannot write ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(namesIn(tree.path("out")), std::vector<std::string>{"report.html"});
        EXPECT_EQ(contentOf(report), earlier);
    }
}

}  // namespace
