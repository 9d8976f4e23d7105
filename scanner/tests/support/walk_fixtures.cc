/*
 * Builds file trees for walk tests and turns what a walk finds into comparable text. Each case
 * pairs a builder, which fills a TempTree, with the stderr text expected for it; replaceRoot puts
 * the real root into that text, and describe renders the node tree. The thread helpers count
 * through /proc, so they need Linux. buildLargeTree and buildChain stand outside the case table
 * and serve tests that need many folders or great depth.
 */
#include "walk_fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Writes a node before its children, so a parent's line precedes its subtree. A folder "a/b" of
// size 3 at depth 1 gives "  a/b 3 D". Children are dereferenced unchecked, so none may be null.
void describeInto(const FileNode& node, int depth, std::string& out) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + node.path + " " + std::to_string(node.size) +
           (node.isDirectory ? " D" : "") + "\n";
    for (const auto& child : node.children) describeInto(*child, depth + 1, out);
}

}  // namespace

std::string describe(const std::shared_ptr<FileNode>& node) {
    std::string out;
    if (node) describeInto(*node, 0, out);
    return out;
}

std::string replaceRoot(std::string text, const std::string& root) {
    // Each search starts again at the beginning and the loop ends only when no match is left, so
    // root must not contain "ROOT" itself.
    for (std::size_t at; (at = text.find("ROOT")) != std::string::npos;) text.replace(at, 4, root);
    return text;
}

const std::vector<TreeCase>& treeCases() {
    // Built once, on the first call; the builders run only when a test calls them with its own
    // tree.
    static const std::vector<TreeCase> cases = {
        {"empty folder", [](TempTree&) {}, ""},
        {"64 entries, one full batch",
         [](TempTree& t) {
             // Sizes run from 100 to 163 without a repeat, so no two files tie when ordered by
             // size.
             for (int i = 0; i < 64; ++i) t.file("f" + std::to_string(i), 100 + i);
         },
         ""},
        {"65 entries, a batch and one more",
         [](TempTree& t) {
             for (int i = 0; i < 65; ++i) t.file("f" + std::to_string(i), 100 + i);
         },
         ""},
        {"only empty files",
         [](TempTree& t) {
             t.file("a", 0);
             t.file("sub/b", 0);
         },
         ""},
        {"links to a file, to a folder, and dangling",
         [](TempTree& t) {
             t.file("target", 5000);
             t.file("folder/inner", 100);
             t.symlink("to-file", "target");
             t.symlink("to-folder", "folder");
             // The target is never created, so following this link fails, which is the one stderr
             // line expected here.
             t.symlink("dangling", "missing");
         },
         "[access error] ROOT/dangling : No such file or directory\n"},
        {"hard links count under each name",
         [](TempTree& t) {
             t.file("one", 3000);
             t.hardLink("two", "one");
             t.hardLink("sub/three", "one");
         },
         ""},
        {"equal sizes ordered by path bytes, names kept byte-exact",
         [](TempTree& t) {
             // Seven equal sizes leave the order to the names: as unsigned bytes, Z, a, a\x01, ab,
             // b, \xc3\xa9, \xff\xfe. The last is not valid UTF-8.
             for (const char* name : {"b", "a", "Z", "\xc3\xa9", "\xff\xfe", "ab", "a\x01"}) {
                 t.file(name, 10);
             }
             t.file("big", 11);
         },
         ""},
        {"sparse file", [](TempTree& t) { t.sparseFile("hole", 1 << 20); }, ""},
        {"a large folder, whose batches a measurer takes over",
         [](TempTree& t) {
             // Sizes cycle through 1 to 50, so 14 files share each size.
             for (int i = 0; i < 700; ++i) t.file("f" + std::to_string(i), 1 + i % 50);
             for (int i = 0; i < 40; ++i) t.file("sub" + std::to_string(i) + "/x", 3);
             for (int i = 0; i < 30; ++i) t.symlink("l" + std::to_string(i), "f1");
             t.file("zero", 0);
         },
         ""},
        {"a wide and deep tree for the task threads",
         [](TempTree& t) {
             for (int a = 0; a < 6; ++a) {
                 for (int b = 0; b < 4; ++b) {
                     std::string folder = "d" + std::to_string(a) + "/e" + std::to_string(b);
                     for (int c = 0; c < 3; ++c) {
                         // Each file's size is unique, from 1 for d0/e0/f0 to 533 for d5/e3/f2, so
                         // a file counted in the wrong folder shows in the totals.
                         t.file(folder + "/f" + std::to_string(c), 1 + a * 100 + b * 10 + c);
                     }
                     t.file(folder + "/x/y/z/w/v/u/t/s/r/q/leaf", 7);
                 }
             }
         },
         ""},
    };
    return cases;
}

void buildLargeTree(TempTree& tree) {
    for (int a = 0; a < 40; ++a) {
        for (int b = 0; b < 40; ++b) {
            const std::string folder = "d" + std::to_string(a) + "/e" + std::to_string(b);
            tree.folder(folder + "/f/g");
            tree.file(folder + "/f/g/x", 1);
        }
    }
}

int threadCount() {
    int count = 0;
    // The directory holds one entry per thread, the calling one included.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

bool threadCountSettlesAt(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Fewer threads than expected also count as settled; only a surplus is waited out.
    while (threadCount() > expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void buildChain(const std::string& root, int levels) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels; ++i) {
        // A failed ASSERT leaves this function only, and the calling test runs on unless it checks
        // for the failure.
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        // The child is opened before its parent is closed, so at most two descriptors are held at
        // any depth.
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "1234567", 7), 7);
    ::close(file);
    ::close(fd);
}
