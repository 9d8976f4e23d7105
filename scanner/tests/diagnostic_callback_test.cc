// The diagnostic callback of calculateFolderSizesWithOptions: each diagnostic as a value (the
// item, the failed call, errno and stderr's line) and nothing on stderr; without a callback the
// same lines on stderr; and scans at once keep to their own callbacks.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_tree.h"
#include "tarvo.h"

namespace {

// What one scan's callback received, from whichever walking threads called it.
class Received {
public:
    static void take(const TarvoDiagnostic* diagnostic, void* context) {
        auto& self = *static_cast<Received*>(context);
        std::string entry = std::string(diagnostic->path) + " | " + diagnostic->operation + " | " +
                            std::to_string(diagnostic->errorNumber) + " | " + diagnostic->line;
        if (diagnostic->size != sizeof(TarvoDiagnostic)) entry += " | size " + std::to_string(diagnostic->size);
        std::lock_guard lock(self.mutex_);
        self.entries_.push_back(std::move(entry));
    }

    // One line per diagnostic, sorted: the threads' order is not the scan's.
    std::string text() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> sorted = entries_;
        std::sort(sorted.begin(), sorted.end());
        std::string text;
        for (const std::string& entry : sorted) text += entry + "\n";
        return text;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

std::string expectedEntry(const std::string& path, const char* operation, int error, const std::string& line) {
    return path + " | " + operation + " | " + std::to_string(error) + " | " + line + "\n";
}

FolderSizeOptions optionsWith(bool diskUsageRules, Received* received, unsigned threads = 2) {
    FolderSizeOptions options{};
    options.size = sizeof options;
    options.threadCount = threads;
    options.diskUsageRules = diskUsageRules;
    options.diagnostic = received != nullptr ? &Received::take : nullptr;
    options.diagnosticContext = received;
    return options;
}

// As 65534, which root's pass over every permission check would hide: an unreadable folder
// under both rules, a missing path, a link that leads to itself and a null path. The callback
// gets the values and stderr nothing; without it, stderr gets the very lines.
TEST(DiagnosticCallback, GetsEachDiagnosticAsAValueAndWithoutOneStderrGetsTheSameLines) {
    TempTree tree;
    tree.file("top/locked/inside", 100);
    tree.file("top/open/a", 100);
    tree.symlink("loop", "loop");
    tree.openToEveryone();
    ::chmod(tree.path("top/locked").c_str(), 0700);
    const std::string locked = tree.path("top/locked");
    const std::string missing = tree.path("missing");
    const std::string loop = tree.path("loop");
    const std::string lockedLine = "[access error] " + locked + " : " + std::strerror(EACCES);

    struct Case {
        const char* label;
        std::string path;
        bool isNull;
        bool diskUsageRules;
        std::string item;  // what the one diagnostic is about
        const char* operation;
        int error;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"unreadable folder, classic rules", tree.path("top"), false, false, locked, "access", EACCES, lockedLine},
        {"unreadable folder, disk-usage rules", tree.path("top"), false, true, locked, "open", EACCES, lockedLine},
        {"missing path", missing, false, false, missing, "stat", ENOENT, "Error: path does not exist: " + missing},
        {"link to itself", loop, false, false, loop, "stat", ELOOP,
         "Error calculating folder sizes: filesystem error: status: " + std::string(std::strerror(ELOOP)) + " [" +
             loop + "]"},
        {"null path", "", true, true, "", "scan", 0, "Error: path does not exist: null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const char* path = c.isNull ? nullptr : c.path.c_str();
        const ChildOutcome given = runInChild({.asNobody = true, .privateMounts = false, .beforeDrop = {}}, [&] {
            Received received;
            const FolderSizeOptions options = optionsWith(c.diskUsageRules, &received);
            releaseResult(calculateFolderSizesWithOptions(path, &options, nullptr));
            return received.text();
        });
        ASSERT_TRUE(given.ok) << given.stderrText;
        EXPECT_EQ(given.result, expectedEntry(c.item, c.operation, c.error, c.line));
        EXPECT_EQ(given.stderrText, "");

        FolderSizeOptions secondVersion = optionsWith(c.diskUsageRules, nullptr);
        secondVersion.size = offsetof(FolderSizeOptions, diagnostic);
        std::memset(&secondVersion.diagnostic, 0xA5, sizeof secondVersion - secondVersion.size);
        for (const FolderSizeOptions& options : {optionsWith(c.diskUsageRules, nullptr), secondVersion}) {
            const ChildOutcome written = runInChild({.asNobody = true, .privateMounts = false, .beforeDrop = {}}, [&] {
                releaseResult(calculateFolderSizesWithOptions(path, &options, nullptr));
                return std::string();
            });
            ASSERT_TRUE(written.ok) << written.stderrText;
            EXPECT_EQ(written.stderrText, c.line + "\n") << "options of " << options.size << " bytes";
        }
    }
}

// Two scans at once on threads of their own, each of several walking threads, with a callback
// each: each callback gets its own tree's unreadable files, all of them and nothing else.
TEST(DiagnosticCallback, ScansAtOnceEachGetOnlyTheirOwnDiagnostics) {
    constexpr int kFolders = 3;
    constexpr int kFilesPerFolder = 150;  // more than two batches: a folder's batches are shared
    TempTree trees[2];
    std::string expected[2];
    for (int i = 0; i < 2; ++i) {
        TempTree& tree = trees[i];
        std::vector<std::string> unreadable;
        for (int folder = 0; folder < kFolders; ++folder) {
            for (int file = 0; file < kFilesPerFolder; ++file) {
                const std::string path = tree.file("d" + std::to_string(folder) + "/f" + std::to_string(file), 10);
                if (file % 7 == 0) {
                    ::chmod(path.c_str(), 0200);
                    unreadable.push_back(path);
                }
            }
        }
        tree.openToEveryone();
        std::sort(unreadable.begin(), unreadable.end());
        for (const std::string& path : unreadable) {
            expected[i] +=
                expectedEntry(path, "access", EACCES, "[access error] " + path + " : " + std::strerror(EACCES));
        }
    }
    const ChildOutcome outcome = runInChild({.asNobody = true, .privateMounts = false, .beforeDrop = {}}, [&] {
        Received received[2];
        std::latch start(2);
        std::vector<std::thread> scans;
        for (int i = 0; i < 2; ++i) {
            scans.emplace_back([&, i] {
                const FolderSizeOptions options = optionsWith(false, &received[i], 4);
                start.arrive_and_wait();
                releaseResult(calculateFolderSizesWithOptions(trees[i].root().c_str(), &options, nullptr));
            });
        }
        for (std::thread& scan : scans) scan.join();
        return received[0].text() + "--\n" + received[1].text();
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    EXPECT_EQ(outcome.result, expected[0] + "--\n" + expected[1]);
    EXPECT_EQ(outcome.stderrText, "");
}

}  // namespace
