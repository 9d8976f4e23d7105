// The Trash workflow without a terminal: a fake prompter answers, and the cases that need a
// user other than root run in a child dropped to uid/gid 65534. Deleting for good takes the
// way a real scan of the test's tree went.

#include "trash_workflow.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include "scanned_tree.h"
#include "support/child_process.h"
#include "support/temp_tree.h"
#include "tarvo.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// Gives the same answer to every question and records what was asked. The two counters let a test
// check that each loan of the terminal was matched by a return.
class FakePrompter : public TrashPrompter {
public:
    explicit FakePrompter(bool agree) : agree_(agree) {}
    bool allowAdministratorRights(const std::string& path, const std::string& cause) override {
        asked += path + ": " + cause + "\n";
        return agree_;
    }
    void lendTerminal(const std::string&) override { ++lent; }
    void takeTerminalBack() override { ++returned; }

    std::string asked;
    int lent = 0;
    int returned = 0;

private:
    bool agree_;
};

// Runs `body` in a child as uid/gid 65534 and answers what it returned.
std::string asNobody(const std::function<std::string()>& body) {
    // The child shares no memory with the parent after the fork, so its answer comes back as text
    // through this pipe.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // Stays as the answer when one of the calls below fails, so the test shows the reason
        // instead of running `body` with the wrong rights.
        std::string text = "could not drop to 65534";
        // The user id goes last: once it is dropped, the process may no longer change its groups.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
            ::setresuid(kNobody, kNobody, kNobody) == 0) {
            text = body();
        }
        // The child leaves by _exit, so the test framework's exit handlers and the stream buffers
        // copied by the fork do not run or flush a second time.
        const ssize_t written = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // Reading ends only when no write end is open, which is why the parent closes its own copy
    // first.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    // The child is reaped after the pipe is drained. Waiting first could hang on a long answer,
    // with the child blocked on a full pipe.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// A folder as a scan saw it, to delete its items by the way the scan went.
class Scan {
public:
    explicit Scan(const std::string& root) {
        FolderSizeOptions options{};
        options.size = sizeof options;
        options.useAllocatedSize = true;
        options.diskUsageRules = true;
        FolderSizeResult* result = calculateFolderSizesWithOptions(root.c_str(), &options, nullptr);
        top_ = attachScannedTree(result, root, tree_);
        // Released before the check, so the exception below does not leave the result behind.
        releaseResult(result);
        if (top_ == kNoNode) throw std::runtime_error(root + ": not scanned");
    }

    // The way to the item at `relative` ("a/b/c").
    ScannedPath path(const std::string& relative) {
        // Goes down one level per path component: "a/b/c" takes three rounds. Each folder is
        // opened before its range of children is read, and a name that is missing throws, so a
        // mistyped path cannot pass for a refused deletion.
        NodeId at = top_;
        for (const fs::path& name : fs::path(relative)) {
            tree_.open(at);
            const SizeTree::Node& folder = tree_.node(at);
            NodeId found = kNoNode;
            // The children of a folder lie side by side in the tree, from firstChild on,
            // childCount of them.
            for (NodeId child = folder.firstChild; child < folder.firstChild + folder.childCount; ++child) {
                if (tree_.name(child) == name.string()) found = child;
            }
            if (found == kNoNode) throw std::runtime_error(relative + ": not in the scan");
            at = found;
        }
        return scannedPathOf(tree_, at);
    }

private:
    SizeTree tree_;
    NodeId top_ = kNoNode;
};

// Every item below `folder`, links as links, with its kind, sorted.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> items;
    // The iterator does not follow links to folders by default, so a link is listed once and its
    // target's contents are not listed through it.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // The link test must come first, because is_directory() follows links and would show a
        // link to a folder as a folder.
        const char* kind = entry.is_symlink() ? " -> " : entry.is_directory() ? "/" : "";
        std::string item = entry.path().lexically_relative(folder).string() + kind;
        if (entry.is_symlink()) item += fs::read_symlink(entry.path()).string();
        items.push_back(item);
    }
    // Directory order is unspecified; sorting makes two listings comparable with ==.
    std::sort(items.begin(), items.end());
    return items;
}

// Turns the status into text, so that it can travel through a child's answer and read well in a
// failed expectation.
std::string statusName(RemovalOutcome::Status status) {
    switch (status) {
        case RemovalOutcome::Status::done:
            return "done";
        case RemovalOutcome::Status::declined:
            return "declined";
        case RemovalOutcome::Status::failed:
            return "failed";
    }
    return "?";
}

// Gives each test a tree with an item in root's folder and a data folder owned by 65534. The chown
// needs root's rights, so SetUp fails for an ordinary user. XDG_DATA_HOME is set in the test
// process itself, and forked children inherit it, so the user's Trash is data/Trash for both.
class TrashWorkflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.file("root-folder/item", 100);
        tree_.folder("data");
        tree_.openToEveryone();
        ASSERT_EQ(::chown(tree_.path("data").c_str(), kNobody, kNobody), 0);
        ::setenv("XDG_DATA_HOME", tree_.path("data").c_str(), 1);
    }

    std::string script(const std::string& name, const std::string& body) {
        const std::string path = tree_.path(name);
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete and no longer open for writing when it is run.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    TempTree tree_;
};

TEST_F(TrashWorkflowTest, MovesTheUsersOwnItemIntoTheirTrash) {
    const std::string item = tree_.file("mine/a.txt", 10);
    FakePrompter prompter(false);
    TrashWorkflow workflow(std::nullopt, prompter);
    const RemovalOutcome outcome = workflow.moveToTrash(item);
    EXPECT_EQ(statusName(outcome.status), "done") << outcome.errorText;
    EXPECT_FALSE(fs::exists(item));
    EXPECT_TRUE(fs::exists(tree_.path("data/Trash/files/a.txt")));
    EXPECT_EQ(outcome.trashFolder, tree_.path("data/Trash/files"));
    // The prompter would have said no, so the move must succeed without any question.
    EXPECT_TRUE(prompter.asked.empty());
}

// As 65534, in root's folder: what the helper is asked, and each way it can end. The user's
// Trash is made only for a client that runs, once the user said yes.
TEST_F(TrashWorkflowTest, NamesTheRealCauseAndWhatTheHelperAnswered) {
    const std::string item = tree_.path("root-folder/item");
    const std::string folder = tree_.path("root-folder");
    // The message is in double quotes for the shell because it holds an apostrophe. The fake
    // client complains on stderr and exits with 2, which the cases below expect to be reported as
    // a helper that is not running; the next one exits with 4, expected as rights not granted.
    const std::string noConnection =
        script("client-no-socket",
               "echo \"the connection to the helper was invalidated: can't connect to /run/x.sock: "
               "No such file or directory\" >&2; exit 2");
    const std::string refused = script("client-refused", "echo 'not authorized' >&2; exit 4");
    struct Case {
        std::string client;
        bool agree;
        std::string status;
        std::vector<std::string> texts;  // in the outcome's text, or in the question
    };
    // The second and the last case use the same client and differ only in the user's answer, so
    // the change from "failed" to "declined" comes from that answer alone.
    const Case cases[] = {
        {tree_.path("no-such-client"),
         true,
         "failed",
         {item + " was not moved: the folder it lies in (" + folder + ") is not writable by you",
          "is not installed; install the brisel-helper package"}},
        {noConnection,
         true,
         "failed",
         {item + " was not moved: the privileged helper is not running (", "can't connect to /run/x.sock",
          "systemctl start omvara.BriselPrivilegedHelper.socket"}},
        {refused, true, "failed", {item + " was not moved: administrator rights were not granted (not authorized)"}},
        {noConnection, false, "declined", {item + " was not moved"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        // The prompter lives in the child's memory, so its question and counters have to be part
        // of the returned text: the status on the first line, then the error, the question and the
        // counts.
        const std::string result = asNobody([&] {
            FakePrompter prompter(c.agree);
            TrashWorkflow workflow(c.client, prompter);
            const RemovalOutcome outcome = workflow.moveToTrash(item);
            return statusName(outcome.status) + "\n" + outcome.errorText + "\n" + prompter.asked + "lent " +
                   std::to_string(prompter.lent) + " returned " + std::to_string(prompter.returned);
        });
        EXPECT_EQ(result.substr(0, result.find('\n')), c.status) << result;
        for (const std::string& text : c.texts) {
            EXPECT_NE(result.find(text), std::string::npos) << text << "\n" << result;
        }
        // The terminal is lent only to a client that runs, and always taken back.
        const bool ran = c.agree && c.client != tree_.path("no-such-client");
        EXPECT_NE(result.find(ran ? "lent 1 returned 1" : "lent 0 returned 0"), std::string::npos) << result;
        EXPECT_TRUE(fs::exists(item));
        EXPECT_EQ(fs::exists(tree_.path("data/Trash")), ran);
        // Each case must start without a Trash. The third case leaves one behind, and the fourth,
        // where the user declines, expects none.
        fs::remove_all(tree_.path("data/Trash"));
    }
}

TEST_F(TrashWorkflowTest, DeletesForGoodOnlyWhatTheUserMayRemove) {
    tree_.file("open/tree/a", 10);
    tree_.file("open/tree/b/c", 10);
    // Removing an entry takes write permission on the folder that holds it, so "open" is handed
    // over as well as the tree inside it.
    ASSERT_EQ(::chown(tree_.path("open").c_str(), kNobody, kNobody), 0);
    for (const char* path : {"open/tree", "open/tree/a", "open/tree/b", "open/tree/b/c"}) {
        ASSERT_EQ(::chown(tree_.path(path).c_str(), kNobody, kNobody), 0);
    }
    // Scanned before the fork, with the test's own rights; the child works on its inherited copy
    // of the two paths.
    Scan scan(tree_.root());
    const ScannedPath notTheirs = scan.path("root-folder/item");
    const ScannedPath theirs = scan.path("open/tree");
    const std::string result = asNobody([&] {
        FakePrompter prompter(true);
        TrashWorkflow workflow(std::nullopt, prompter);
        const RemovalOutcome refused = workflow.deletePermanently(notTheirs);
        const RemovalOutcome allowed = workflow.deletePermanently(theirs);
        return statusName(refused.status) + ": " + refused.errorText + "\n" + statusName(allowed.status) + "\n" +
               prompter.asked;
    });
    const std::string item = tree_.path("root-folder/item");
    // The comparison is exact and the question would come last, so it also proves that nothing was
    // asked, although this prompter would have agreed.
    EXPECT_EQ(result, "failed: " + item + " was not deleted: Permission denied\ndone\n");
    EXPECT_TRUE(fs::exists(tree_.path("root-folder/item")));
    EXPECT_FALSE(fs::exists(tree_.path("open/tree")));
}

// A link inside what is deleted goes, and what it points to stays.
TEST_F(TrashWorkflowTest, DeletesLinksNotWhatTheyPointTo) {
    tree_.file("keep/precious", 10);
    tree_.file("doomed/a/b", 10);
    // Two ways lead out of the doomed folder, one link to the folder "keep" and one straight to
    // the file in it. Following either could destroy "precious".
    tree_.symlink("doomed/a/to-keep", tree_.path("keep"));
    tree_.symlink("doomed/to-file", tree_.path("keep/precious"));
    tree_.symlink("lonely-link", tree_.path("keep"));
    Scan scan(tree_.root());
    FakePrompter prompter(false);
    TrashWorkflow workflow(std::nullopt, prompter);
    const RemovalOutcome outcome = workflow.deletePermanently(scan.path("doomed"));
    EXPECT_EQ(statusName(outcome.status), "done") << outcome.errorText;
    // symlink_status() looks at the entry itself. A plain exists() follows links and would report
    // a leftover dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree_.path("doomed"))));
    EXPECT_TRUE(fs::exists(tree_.path("keep/precious")));
    // A link itself, as the item: the link goes.
    EXPECT_EQ(statusName(workflow.deletePermanently(scan.path("lonely-link")).status), "done");
    EXPECT_TRUE(fs::exists(tree_.path("keep/precious")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree_.path("lonely-link"))));
}

// A folder on the way, the item, or the scanned folder itself swapped since the scan (for a
// link, for another folder, for a folder where a file was): the line names the item and what
// changed, and nothing is removed, neither there nor where a link leads.
TEST_F(TrashWorkflowTest, RefusesWhenAFolderOnTheWayOrTheItemChangedSinceTheScan) {
    struct Case {
        const char* what;
        std::string item;     // below scan/
        std::string changed;  // what changed, below the case's folder
        std::function<void(const std::string& at)> change;
    };
    // Moves the scanned folder aside and puts a link in its place. The returned function copies
    // both strings, since it runs long after this call has ended.
    const auto swapForLink = [](const std::string& relative, const std::string& target) {
        return [=](const std::string& at) {
            fs::rename(at + "/" + relative, at + "/" + relative + "-scanned");
            fs::create_directory_symlink(at + "/" + target, at + "/" + relative);
        };
    };
    const auto swapForFolder = [](const std::string& relative, const std::string& fileInside) {
        return [=](const std::string& at) {
            // Renaming instead of deleting keeps the old folder's inode in use, so the new folder
            // of the same name cannot be given the same number.
            fs::rename(at + "/" + relative, at + "/" + relative + "-scanned");
            // Makes the folders above the new file: "b/item" needs "b" inside the new folder,
            // while for "item" the parent is empty and just the folder itself is made.
            fs::create_directories(at + "/" + relative + "/" + fs::path(fileInside).parent_path().string());
            std::ofstream(at + "/" + relative + "/" + fileInside) << "another";
        };
    };
    // `item` is what the test tries to delete and `changed` is what the error must name. In the
    // last three cases they are the same path, so the item itself has changed; in the first four a
    // folder above it has.
    const Case cases[] = {
        {"a folder on the way, for a link", "a/b/item", "scan/a", swapForLink("scan/a", "victim")},
        {"the item's folder, for a link", "a/b/item", "scan/a/b", swapForLink("scan/a/b", "victim/b")},
        {"a folder on the way, for another", "a/b/item", "scan/a", swapForFolder("scan/a", "b/item")},
        {"the scanned folder, for another", "a/b/item", "scan", swapForFolder("scan", "a/b/item")},
        {"the item, a folder, for a link", "a/b", "scan/a/b", swapForLink("scan/a/b", "victim/b")},
        {"the item, a folder, for another", "a/b", "scan/a/b", swapForFolder("scan/a/b", "item")},
        {"the item, a file, for a folder", "a/b/item", "scan/a/b/item",
         [](const std::string& at) {
             fs::remove(at + "/scan/a/b/item");
             fs::create_directories(at + "/scan/a/b/item/inside");
         }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a folder of its own, case1 to case7, so one swap cannot disturb the next.
        const std::string at = tree_.folder("case" + std::to_string(++number));
        tree_.file("case" + std::to_string(number) + "/scan/a/b/item", 10);
        // Mirrors the scanned layout: with scan/a linked to "victim", the path scan/a/b/item still
        // resolves, but to this file, so a deletion that trusts the path alone would remove it.
        tree_.file("case" + std::to_string(number) + "/victim/b/item", 10);
        Scan scan(at + "/scan");
        const ScannedPath item = scan.path(c.item);
        c.change(at);
        // Taken after the swap, so the final comparison shows only what the deletion did, in the
        // victim and in the folder moved aside too.
        const std::vector<std::string> before = listing(at);
        FakePrompter prompter(false);
        TrashWorkflow workflow(std::nullopt, prompter);
        const RemovalOutcome outcome = workflow.deletePermanently(item);
        EXPECT_EQ(statusName(outcome.status), "failed");
        const std::string path = at + "/scan/" + c.item;
        const std::string changed = at + "/" + c.changed;
        // For item "a/b/item" with "scan/a/b" swapped, the two paths differ and the text names the
        // folder scan/a/b on the way. For item "a/b" with the same swap they are equal, and the
        // text says that the item itself changed.
        EXPECT_EQ(outcome.errorText, changed == path ? path + " was not deleted: it changed since the scan"
                                                     : path + " was not deleted: the folder " + changed +
                                                           " on the way to it changed since the scan");
        EXPECT_EQ(listing(at), before);
    }
}

// However deep the item, or the tree it holds, with few descriptors to go round.
TEST_F(TrashWorkflowTest, DeletesTreesAndItemsDeeperThanTheDescriptorLimit) {
    // More levels than the 64 descriptors allowed below, so holding one open per level would run
    // out.
    constexpr int kDepth = 100;
    std::string chain;
    for (int i = 0; i < kDepth; ++i) chain += "d" + std::to_string(i) + "/";
    tree_.file("deep/" + chain + "leaf", 10);
    // Here the item itself lies below 100 folders and holds another 100, so both the way to it and
    // the tree inside it exceed the limit.
    tree_.file("far/" + chain + "item/" + chain + "leaf", 10);
    Scan scan(tree_.root());
    const ScannedPath deep = scan.path("deep");
    const ScannedPath far = scan.path("far/" + chain + "item");
    const ChildOutcome child = runInChild({}, [&] {
        // Set inside the child, because lowering the hard limit in the test process would bind the
        // tests that follow.
        const rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
        FakePrompter prompter(false);
        TrashWorkflow workflow(std::nullopt, prompter);
        std::string text;
        for (const ScannedPath* item : {&deep, &far}) {
            const RemovalOutcome outcome = workflow.deletePermanently(*item);
            // The error text follows the status directly, so the expected "done" lines also prove
            // that it was empty.
            text += statusName(outcome.status) + outcome.errorText + "\n";
        }
        return text;
    });
    ASSERT_TRUE(child.ok) << child.stderrText;
    EXPECT_EQ(child.result, "done\ndone\n");
    EXPECT_FALSE(fs::exists(tree_.path("deep")));
    EXPECT_FALSE(fs::exists(tree_.path("far/" + chain + "item")));
    // Only the item goes; the chain of folders leading to it must remain.
    EXPECT_TRUE(fs::is_directory(tree_.path("far/" + chain)));
}

// Another file system mounted inside the item since the scan (in the child's own mount
// namespace): the deletion stays on the item's and says why.
TEST_F(TrashWorkflowTest, LeavesAFileSystemMountedInsideTheItem) {
    tree_.folder("item/mnt");
    // The scan comes before the mount, so it knows item/mnt as an ordinary empty folder.
    Scan scan(tree_.root());
    const ScannedPath item = scan.path("item");
    ChildSetup setup;
    setup.privateMounts = true;
    setup.beforeDrop = [&] {
        mountTmpfs(tree_.path("item/mnt"));
        std::ofstream(tree_.path("item/mnt/kept")) << "on the tmpfs";
    };
    const ChildOutcome child = runInChild(setup, [&] {
        FakePrompter prompter(false);
        TrashWorkflow workflow(std::nullopt, prompter);
        const RemovalOutcome outcome = workflow.deletePermanently(item);
        // Checked inside the child, because the tmpfs exists only in its mount namespace; the
        // parent would see an empty folder here.
        return statusName(outcome.status) + ": " + outcome.errorText + "\n" +
               (fs::exists(tree_.path("item/mnt/kept")) ? "kept" : "gone");
    });
    ASSERT_TRUE(child.ok) << child.stderrText;
    EXPECT_EQ(child.result, "failed: " + tree_.path("item") +
                                " was not deleted: another file system is mounted on it or inside it\nkept");
}

}  // namespace
