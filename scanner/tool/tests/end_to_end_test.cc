// Runs the built tarvo on small trees, as a user would, and reads back what it printed.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/temp_tree.h"
#include "support/tool_process.h"

namespace {

const std::string kTarvo = TARVO_TOOL_PATH;

std::vector<std::string> tarvo(std::vector<std::string> args) {
    args.insert(args.begin(), kTarvo);
    return args;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The sum of every item's "asize" (or "dsize") in an ncdu export: its total.
std::uint64_t exportTotal(const std::string& json, const std::string& key) {
    const std::regex field("\"" + key + "\":([0-9]+)");
    std::uint64_t total = 0;
    for (std::sregex_iterator it(json.begin(), json.end(), field), end; it != end; ++it) {
        total += std::stoull((*it)[1].str());
    }
    return total;
}

std::size_t itemCount(const std::string& json) {
    const std::regex name("\"name\":");
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(json.begin(), json.end(), name), std::sregex_iterator()));
}

// The exact total tarvo prints for root with these flags.
std::uint64_t printedTotal(const std::string& root, std::vector<std::string> flags) {
    flags.insert(flags.end(), {"-b", "-d", "0", root});
    const ToolRun run = runTool(tarvo(flags));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return std::stoull(run.out);
}

// Imports an export into ncdu and answers ncdu's own re-export of it.
std::string ncduReexport(const std::string& exported) {
    TempTree scratch;
    const std::string in = scratch.path("in.json");
    const std::string out = scratch.path("out.json");
    std::ofstream(in, std::ios::binary) << exported;
    const ToolRun run = runTool({"ncdu", "-f", in, "-o", out});
    EXPECT_EQ(run.exitCode, 0) << "ncdu rejected the export: " << run.err << run.out;
    return readFile(out);
}

// root/{big 3000, mid/{sub/x 2000, y 100}, small 10, tiny 5}
void fillSizedTree(TempTree& tree) {
    tree.file("big", 3000);
    tree.file("mid/sub/x", 2000);
    tree.file("mid/y", 100);
    tree.file("small", 10);
    tree.file("tiny", 5);
}

TEST(ToolEndToEnd, HelpExplainsEveryOptionAndTheExitStatuses) {
    const ToolRun run = runTool(tarvo({"--help"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    for (const char* word : {"--depth", "--top", "--bytes", "--si", "--allocated", "--dir-sizes", "--total-only",
                             "--task-walk", "--output", "--help", "Ctrl-C", "130"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
}

TEST(ToolEndToEnd, BadCommandLinesExitWithTwoAndOneLine) {
    TempTree tree;
    const std::vector<std::vector<std::string>> cases = {
        {"-x", tree.root()}, {"--depth", "many", tree.root()}, {"-o", "-", tree.root(), "."}};
    for (const auto& args : cases) {
        const ToolRun run = runTool(tarvo(args));
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    }
}

TEST(ToolEndToEnd, ScansEveryRootAndExitsWithOneWhenOneIsMissing) {
    TempTree tree;
    tree.file("one/a", 700);
    tree.file("two/b", 300);
    const std::string missing = tree.path("missing");

    const ToolRun run =
        runTool(tarvo({"--classic-rules", "-b", tree.path("one"), missing, tree.path("two"), tree.path("one/a")}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tarvo: " + missing + ": No such file or directory\n");
    const std::vector<std::string> expected = {"       700  " + tree.path("one"), "       700    a",
                                               "       300  " + tree.path("two"), "       300    b",
                                               "       700  " + tree.path("one/a")};
    EXPECT_EQ(lines(run.out), expected);

    const ToolRun allThere = runTool(tarvo({tree.path("one"), tree.path("two")}));
    EXPECT_EQ(allThere.exitCode, 0);
    EXPECT_EQ(allThere.err, "");  // and no spinner: stderr is no terminal
}

TEST(ToolEndToEnd, BothWalksPrintAndExportTheSameTree) {
    TempTree tree;
    fillSizedTree(tree);
    tree.symlink("link", "mid");
    for (const std::vector<std::string>& flags : std::vector<std::vector<std::string>>{
             {"-b", "-d", "9", "-n", "0"}, {"-a", "-D", "-b"}, {"-t", "-b"}, {"-o", "-"}}) {
        std::vector<std::string> args = flags;
        args.push_back(tree.root());
        args.insert(args.begin(), "--classic-rules");
        const ToolRun pool = runTool(tarvo(args));
        args.front() = "--task-walk";
        const ToolRun task = runTool(tarvo(args));
        EXPECT_EQ(pool.exitCode, 0) << pool.err;
        EXPECT_EQ(task.exitCode, 0) << task.err;
        if (flags[0] == "-o") {
            // The export carries the time of the scan; the rest must be the same.
            const std::regex timestamp("\"timestamp\":[0-9]+");
            EXPECT_EQ(std::regex_replace(pool.out, timestamp, ""), std::regex_replace(task.out, timestamp, ""));
        } else {
            EXPECT_EQ(pool.out, task.out) << flags[0];
        }
    }
}

// As du measures them: a FIFO, a device or a dangling link as PATH is one item.
TEST(ToolEndToEnd, AFifoADeviceOrADanglingLinkIsMeasuredAsOneItem) {
    TempTree tree;
    const std::string fifo = tree.fifo("pipe");
    const std::string dangling = tree.symlink("dangling", "nowhere-at-all");
    for (const std::string& path : {fifo, std::string("/dev/null"), dangling}) {
        const ToolRun run = runTool(tarvo({"-b", "--apparent-size", path}));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, std::string(path == dangling ? "        14" : "         0") + "  " + path + "\n");
    }
    // The classic rules measure no such item.
    const ToolRun classic = runTool(tarvo({"--classic-rules", fifo}));
    EXPECT_EQ(classic.exitCode, 1);
    EXPECT_EQ(classic.err, "tarvo: " + fifo + ": could not be measured\n");
}

TEST(ToolEndToEnd, FormatsSizesInBinarySiOrExactUnits) {
    TempTree tree;
    const std::string file = tree.file("f", 1536);
    const struct {
        std::vector<std::string> flags;
        const char* shown;
    } cases[] = {
        {{}, "   1.5 KiB"},
        {{"--si"}, "    1.5 kB"},
        {{"-b"}, "      1536"},
        {{"-b", "--si"}, "    1.5 kB"},
        {{"--si", "-b"}, "      1536"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.flags;
        args.insert(args.end(), {"--apparent-size", file});
        const ToolRun run = runTool(tarvo(args));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, std::string(c.shown) + "  " + file + "\n");
    }
}

TEST(ToolEndToEnd, ShowsTheTopEntriesOfEachLevelDownToTheDepth) {
    TempTree tree;
    fillSizedTree(tree);
    const std::string root = tree.root();
    const struct {
        std::vector<std::string> flags;
        std::vector<std::string> expected;
    } cases[] = {
        {{"-d", "0"}, {"      5115  " + root}},
        {{"-n", "2"}, {"      5115  " + root, "      3000    big", "      2100    mid/", "        15    (2 more)"}},
        {{"-d", "3", "-n", "1"}, {"      5115  " + root, "      3000    big", "      2115    (3 more)"}},
        {{"-d", "2", "-n", "0"},
         {"      5115  " + root, "      3000    big", "      2100    mid/", "      2000      sub/", "       100      y",
          "        10    small", "         5    tiny"}},
        {{"-t", "-d", "5"}, {"      5115  " + root}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.flags;
        args.insert(args.end(), {"--classic-rules", "-b", root});
        const ToolRun run = runTool(tarvo(args));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(lines(run.out), c.expected);
    }
}

TEST(ToolEndToEnd, NcduImportsTheExportAndKeepsItsTotals) {
    TempTree tree;
    fillSizedTree(tree);
    tree.sparseFile("mid/sparse", 1 << 20);
    tree.folder("empty");
    tree.symlink("link", "big");
    const std::vector<std::vector<std::string>> flagSets = {{}, {"-a"}, {"-D"}, {"-a", "-D"}, {"-t"}};
    for (std::vector<std::string> flags : flagSets) {
        flags.push_back("--classic-rules");
        const bool allocated = std::find(flags.begin(), flags.end(), "-a") != flags.end();
        const std::string key = allocated ? "dsize" : "asize";
        const std::uint64_t total = printedTotal(tree.root(), flags);

        std::vector<std::string> args = flags;
        args.insert(args.end(), {"-o", "-", tree.root()});
        const ToolRun run = runTool(tarvo(args));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.rfind("[1,2,{", 0), 0u) << run.out;
        EXPECT_EQ(run.out.find(allocated ? "asize" : "dsize"), std::string::npos);
        EXPECT_EQ(exportTotal(run.out, key), total) << run.out;
        EXPECT_NE(run.out.find("\"name\":\"" + tree.root() + "\""), std::string::npos);

        const std::string reexported = ncduReexport(run.out);
        EXPECT_EQ(exportTotal(reexported, key), total) << reexported;
        EXPECT_EQ(itemCount(reexported), itemCount(run.out));
    }
}

TEST(ToolEndToEnd, ExportsASingleFileInsideItsFolderAndWritesToAFile) {
    TempTree tree;
    tree.file("only", 1234);
    const std::string file = tree.path("export.json");
    const ToolRun run = runTool(tarvo({"--classic-rules", "-o", file, tree.path("only")}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string exported = readFile(file);
    EXPECT_NE(exported.find("[{\"name\":\"" + tree.root() +
                            "\",\"asize\":0},\n"
                            "{\"name\":\"only\",\"asize\":1234}]"),
              std::string::npos)
        << exported;
    EXPECT_EQ(exportTotal(ncduReexport(exported), "asize"), 1234u);
}

// As du: an output that cannot be written is exit status 1.
TEST(ToolEndToEnd, AnOutputThatCannotBeWrittenExitsWithOne) {
    TempTree tree;
    const std::string target = tree.path("no-such-folder/out.json");
    const ToolRun run = runTool(tarvo({"-o", target, tree.path("missing")}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tarvo: cannot write " + target + ": No such file or directory\n");

    const ToolRun full = runTool(tarvo({"-o", "/dev/full", tree.root()}));
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "tarvo: cannot write /dev/full: No space left on device\n");

    const ToolRun printed = runTool({"sh", "-c", kTarvo + " \"$0\" > /dev/full", tree.root()});
    EXPECT_EQ(printed.exitCode, 1);
    EXPECT_EQ(printed.err, "tarvo: cannot write standard output: No space left on device\n");
}

TEST(ToolEndToEnd, ExportKeepsNamesAsRawBytesEscapingOnlyWhatJsonNeeds) {
    TempTree tree;
    const struct {
        std::string name;
        std::string written;
    } cases[] = {
        {"q\"uote", R"("q\"uote")"},
        {"back\\slash", R"("back\\slash")"},
        {"ctl\x01\x1f\x7f", R"("ctl\u0001\u001f\u007f")"},
        {"tab\tand\nnewline", R"("tab\u0009and\u000anewline")"},
        {"bad\xff\xfe", "\"bad\xff\xfe\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const auto& c : cases) tree.file("names/" + c.name, 7);

    const ToolRun run = runTool(tarvo({"--classic-rules", "-o", "-", tree.path("names")}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const auto& c : cases) {
        EXPECT_NE(run.out.find("{\"name\":" + c.written + ",\"asize\":7}"), std::string::npos) << c.written;
    }
    const std::string reexported = ncduReexport(run.out);
    EXPECT_EQ(exportTotal(reexported, "asize"), 7u * std::size(cases));
    EXPECT_EQ(itemCount(reexported), 1 + std::size(cases));
    EXPECT_NE(reexported.find("\"bad\xff\xfe\""), std::string::npos);
}

TEST(ToolEndToEnd, UnreadableItemsAreExportedAsReadErrors) {
    TempTree tree;
    tree.file("open/readable", 40);
    tree.file("locked/inside", 50);
    ASSERT_EQ(::chmod(tree.path("locked").c_str(), 0700), 0);
    tree.openToEveryone();  // but "locked", root's own, stays closed to 65534

    ToolLaunch launch{tarvo({"--classic-rules", "-o", "-", tree.root()})};
    launch.asNobody = true;
    const ToolRun run = runTool(launch);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("{\"name\":\"locked\",\"asize\":0,\"read_error\":true}"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"name\":\"readable\",\"asize\":40}"), std::string::npos);
    EXPECT_EQ(run.out.find("\"readable\",\"asize\":40,\"read_error\""), std::string::npos);
    EXPECT_NE(run.err.find("[access error] " + tree.path("locked")), std::string::npos);

    const std::string reexported = ncduReexport(run.out);
    EXPECT_NE(reexported.find("\"locked\",\"read_error\":true"), std::string::npos) << reexported;
}

TEST(ToolEndToEnd, SpinnerRunsOnlyOnATerminalAndIsClearedAfterwards) {
    TempTree tree;
    tree.file("a", 10);
    ToolLaunch launch{tarvo({"--classic-rules", "-b", tree.root()})};
    launch.stderrOnTerminal = true;
    const ToolRun run = runTool(launch);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(lines(run.out).front(), "        10  " + tree.root());
    EXPECT_TRUE(std::regex_search(run.err, std::regex("\x1b\\[K[-|/\\\\] [0-9]+\\.[0-9] s\r"))) << run.err;
    EXPECT_TRUE(run.err.ends_with("\r\x1b[K")) << run.err;
}

// Ctrl-C while tarvo runs: the scan (or, if it was quick, the export of its result, which
// cannot end while nobody reads it) is cancelled. Either way: 130 and exactly one line.
TEST(ToolEndToEnd, CtrlCCancelsAndExitsWith130AndOneLine) {
    TempTree tree;
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 100; ++file) {
            tree.file("f" + std::to_string(folder) + "/item-" + std::to_string(file), 1);
        }
    }  // an export of well over a pipe's 64 KiB
    ToolLaunch launch{tarvo({"-o", "-", tree.root()})};
    launch.stderrOnTerminal = true;  // its spinner tells when the scan has begun
    ToolProcess process(launch);
    ASSERT_TRUE(process.waitForStderr());
    process.signal(SIGINT);
    const ToolRun run = process.finish();
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;  // spinner frames end in "\r", not "\n"
    EXPECT_TRUE(run.err.ends_with("\r\x1b[Ktarvo: cancelled\r\n") || run.err.ends_with("tarvo: cancelled\r\n"))
        << run.err;
}

// Names that would steer the terminal (clear it, turn it red, set its title) are shown escaped,
// in the tree and in the diagnostic lines alike.
TEST(ToolEndToEnd, NamesThatWouldSteerTheTerminalAreShownEscaped) {
    TempTree tree;
    const std::string hostile = "\x1b[2J\x1b[41mred\x1b]0;title\x07 bad\xff \\ end";
    const std::string escaped = "\\x1b[2J\\x1b[41mred\\x1b]0;title\\x07 bad\\xff \\\\ end";
    tree.symlink("box/" + hostile, "nowhere");
    tree.file("box/" + hostile + "-locked/inside", 10);
    tree.file("box/caf\xc3\xa9", 3);
    tree.openToEveryone();
    ::chmod(tree.path("box/" + hostile + "-locked").c_str(), 0700);

    ToolLaunch launch{tarvo({"-n", "0", tree.path("box")})};
    launch.asNobody = true;
    const ToolRun run = runTool(launch);
    EXPECT_EQ(run.exitCode, 1);  // the locked folder could not be read
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("    " + escaped + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    " + escaped + "-locked/\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    caf\xc3\xa9\n"), std::string::npos) << run.out;  // printable UTF-8 stays
    EXPECT_EQ(run.err, "[access error] " + tree.path("box/" + escaped + "-locked") + " : Permission denied\n");

    const ToolRun missing = runTool(tarvo({tree.path(hostile)}));
    EXPECT_EQ(missing.err, "tarvo: " + tree.path(escaped) + ": No such file or directory\n");
}

// A tree whose export is far larger than a pipe holds, exported to a FIFO whose reader never
// reads: the write blocks, and Ctrl-C or SIGTERM still ends tarvo at once.
TEST(ToolEndToEnd, ASignalEndsTarvoWhileItsExportIsBlocked) {
    TempTree tree;
    for (int file = 0; file < 3000; ++file) tree.file("many/item-" + std::to_string(file), 1);
    const std::string fifo = tree.fifo("never-read");
    for (const int signal : {SIGINT, SIGTERM}) {
        // Opened for reading (and never read), so tarvo's open of it does not wait.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ToolLaunch launch{tarvo({"-o", fifo, tree.path("many")})};
        launch.stderrOnTerminal = true;  // its spinner tells when the scan has begun
        ToolProcess process(launch);
        ASSERT_TRUE(process.waitForStderr());
        // Until the pipe is full and the export stuck.
        for (int tries = 0; tries < 200; ++tries) {
            int queued = 0;
            if (::ioctl(reader, FIONREAD, &queued) == 0 && queued >= 65536) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        process.signal(signal);
        const ToolRun run = process.finish();  // killed after 60 s if it did not end
        ::close(reader);
        EXPECT_EQ(run.exitCode, 130) << signal;
        EXPECT_TRUE(run.err.ends_with("tarvo: cancelled\r\n")) << run.err;
    }
}

// The names in folder, as listed.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// An export is written whole or not at all: a failed or cancelled one leaves no file, and
// an earlier export at that name stays as it was until a new one is complete.
TEST(ToolEndToEnd, AnExportReplacesAnEarlierOneOnlyWhenWhole) {
    TempTree tree;
    tree.file("tree/a", 10);
    const std::string target = tree.path("out/export.json");
    std::filesystem::create_directories(tree.path("out"));
    std::ofstream(target) << "earlier export";
    ::chmod(target.c_str(), 0640);

    const ToolRun failed = runTool(tarvo({"-o", target, tree.path("missing")}));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(readFile(target), "earlier export");
    EXPECT_EQ(filesIn(tree.path("out")), std::vector<std::string>{"export.json"});

    // Cancelled while the scan runs: a large tree, and SIGTERM as soon as it has begun.
    for (int file = 0; file < 2000; ++file) tree.file("tree/f/" + std::to_string(file), 1);
    ToolLaunch launch{tarvo({"-o", target, tree.path("tree")})};
    launch.stderrOnTerminal = true;
    ToolProcess process(launch);
    ASSERT_TRUE(process.waitForStderr());
    process.signal(SIGTERM);
    const ToolRun cancelled = process.finish();
    if (cancelled.exitCode == 130) {  // a quick machine may have finished first
        EXPECT_EQ(readFile(target), "earlier export");
    }
    EXPECT_EQ(filesIn(tree.path("out")), std::vector<std::string>{"export.json"});

    const ToolRun written = runTool(tarvo({"-o", target, tree.path("tree")}));
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(readFile(target).rfind("[1,2,{", 0), 0u);
    EXPECT_EQ(filesIn(tree.path("out")), std::vector<std::string>{"export.json"});
    EXPECT_EQ(lstatOf(target).st_mode & 07777, 0640u);  // the earlier one's mode is kept
}

// The same for a report, with the signal sent while the report is being made, after the scan
// (by a library preloaded into tarvo, from where the report asks for the host's name): no
// report, the earlier one as it was, and the status and line of a cancelled run.
TEST(ToolEndToEnd, ASignalWhileTheReportIsMadeLeavesNoReport) {
    TempTree tree;
    tree.file("tree/a", 10);
    const std::string target = tree.path("out/report.html");
    std::filesystem::create_directories(tree.path("out"));
    std::ofstream(target) << "earlier report";
    // The library comes before the sanitizer's runtime, which must then not insist on being first.
    const ToolRun run =
        runTool({"/usr/bin/env", std::string("LD_PRELOAD=") + TARVO_SIGNAL_IN_REPORT,
                 "ASAN_OPTIONS=verify_asan_link_order=0", kTarvo, "--report", target, tree.path("tree")});
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(run.err.ends_with("tarvo: cancelled\n")) << run.err;
    EXPECT_TRUE(readFile(target) == "earlier report") << "a report replaced the earlier one";
    EXPECT_EQ(filesIn(tree.path("out")), std::vector<std::string>{"report.html"});
}

}  // namespace
