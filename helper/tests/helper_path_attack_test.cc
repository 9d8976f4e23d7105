// Paths that name one folder for the authorization and another for the move:
// other mount namespaces seen through /proc, links in the Trash folder, a
// Trash folder moved away while the request is checked, and what the text of
// a refusal tells. The client runs as the unprivileged user 65534, whom a rule
// allows to move items under "allowed" into Trash folders under "allowed".

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "folder_watch.h"
#include "support/file_text.h"
#include "support/mount_namespace.h"
#include "support/tool_process.h"
#include "polkit_helper_test.h"
#include "support/unprivileged_process.h"

namespace brisel::helper::testing {
namespace {

// `folder/y` is, in the caller's view, a link to `protectedFolder`; in the
// parked namespace a tmpfs hides that link and `protectedFolder` is
// bind-mounted at the same path, which is also that process's working
// directory. Both views name the same folder by the same path.
std::unique_ptr<ParkedMountNamespace> parkSpoofingView(const std::string& folder, const std::string& protectedFolder) {
    makeOwnedFolder(folder, kNobody);
    const std::string y = folder + "/y";
    std::filesystem::create_directory_symlink(protectedFolder, y);
    return std::make_unique<ParkedMountNamespace>([folder, y, protectedFolder]() -> std::string {
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0 || mkdir(y.c_str(), 0755) != 0 ||
            mount(protectedFolder.c_str(), y.c_str(), nullptr, MS_BIND, nullptr) != 0 || chdir(y.c_str()) != 0) {
            return std::string("can't build the other view: ") + std::strerror(errno);
        }
        return "";
    });
}

class HelperPathAttackTest : public PolkitHelperTest {
protected:
    HelperPathAttackTest() : PolkitHelperTest(true) {}

    // A refusal: its own exit status and its text.
    void expectRefused(const ToolRun& result, const std::string& what) const {
        EXPECT_EQ(result.exitCode, kNotAuthorizedStatus) << what << ": " << result.out << result.err;
        EXPECT_EQ(result.out, "") << what;
        EXPECT_TRUE(result.err.starts_with("Not authorized to move ")) << what << ": " << result.err;
    }

    std::unique_ptr<HelperProcess> helper_ = startHelper(path("run"));
};

TEST_F(HelperPathAttackTest, AnotherMountNamespacesViewNeverReachesAProtectedFolder) {
    const auto other = parkSpoofingView(path("allowed/x"), path("protected"));
    const std::string proc = "/proc/" + std::to_string(other->pid());
    const std::string item = path("allowed/docs/item"), trash = path("allowed/trash");
    const std::vector<std::string> inOther = {"/usr/bin/nsenter", "--mount=" + proc + "/ns/mnt", "--"};
    struct Case {
        std::string what;
        std::string item;
        std::string trashFolder;
        std::vector<std::string> prefix;
    };
    // Planting an item in the protected folder, and taking its secret out.
    const Case cases[] = {
        {"into the other process's root", item, proc + "/root" + path("allowed/x/y"), {}},
        {"into the other process's working directory", item, proc + "/cwd", {}},
        {"into the other view, asked from there", item, path("allowed/x/y"), inOther},
        {"out of the other process's root", proc + "/root" + path("allowed/x/y/secret"), trash, {}},
        {"out of the other process's working directory", proc + "/cwd/secret", trash, {}},
        {"out of the other view, asked from there", path("allowed/x/y/secret"), trash, inOther},
    };
    for (const Case& c : cases) {
        writeOwnedFile(item, "mine", kNobody, 0644);
        FolderWatch watch({path("protected")});
        expectRefused(trashAs(kNobody, c.item, c.trashFolder, *helper_, c.prefix), c.what);
        EXPECT_EQ(watch.events(), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(namesIn(path("protected")), std::vector<std::string>{"secret"}) << c.what;
        EXPECT_EQ(readFile(path("protected/secret")), "root's") << c.what;
        EXPECT_EQ(readFile(item), "mine") << c.what;
        EXPECT_EQ(namesIn(trash), std::vector<std::string>{}) << c.what;
        // Each case starts from the same tree.
        std::filesystem::remove(path("protected/item"));
        if (!std::filesystem::exists(path("protected/secret")))
            writeOwnedFile(path("protected/secret"), "root's", 0, 0600);
        for (const std::string& name : namesIn(trash)) std::filesystem::remove(trash + "/" + name);
    }
}

// The helper can't tell what such a client sees by its paths, so it serves
// none, even for a request that would be allowed from the helper's own view.
TEST_F(HelperPathAttackTest, AClientInAnotherMountNamespaceIsRefused) {
    writeOwnedFile(path("allowed/docs/item"), "mine", kNobody, 0644);
    writeOwnedFile(path("allowed/docs/control"), "mine", kNobody, 0644);
    ParkedMountNamespace other([] { return std::string(); });
    const std::vector<std::string> inOther = {"/usr/bin/nsenter",
                                              "--mount=/proc/" + std::to_string(other.pid()) + "/ns/mnt", "--"};

    expectRefused(trashAs(kNobody, path("allowed/docs/item"), path("allowed/trash"), *helper_, inOther),
                  "a client in another mount namespace");
    EXPECT_EQ(readFile(path("allowed/docs/item")), "mine");
    // The same request from the helper's own namespace is allowed.
    const ToolRun control = trashAs(kNobody, path("allowed/docs/control"), path("allowed/trash"), *helper_);
    EXPECT_EQ(control.exitCode, 0) << control.err;
    EXPECT_EQ(namesIn(path("allowed/trash")), std::vector<std::string>{"control"});
}

// The same for a client whose root folder is another one than the helper's,
// here a view of the whole tree, in the helper's own mount namespace.
TEST_F(HelperPathAttackTest, AClientWithAnotherRootIsRefused) {
    writeOwnedFile(path("allowed/docs/item"), "mine", kNobody, 0644);
    writeOwnedFile(path("allowed/docs/control"), "mine", kNobody, 0644);
    std::filesystem::create_directory(path("root-view"));
    const std::string failure = inPrivateMountNamespace(std::vector<TmpfsMount>{}, [&] {
        Failures failures;
        if (mount("/", path("root-view").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            return std::string("can't bind the root: ") + std::strerror(errno);
        }
        const auto helper = startHelper(path("ns-run"));
        const ToolRun result = trashAs(kNobody, path("allowed/docs/item"), path("allowed/trash"), *helper,
                                       {"/usr/sbin/chroot", path("root-view")});
        failures.check(
            result.exitCode == kNotAuthorizedStatus && result.err.starts_with("Not authorized to move "),
            "a client with another root: exit " + std::to_string(result.exitCode) + " " + result.out + result.err);
        // The same request from the helper's own root is allowed.
        const ToolRun control = trashAs(kNobody, path("allowed/docs/control"), path("allowed/trash"), *helper);
        failures.check(control.exitCode == 0, "the control request: " + control.err);
        return failures.text();
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readFile(path("allowed/docs/item")), "mine");
    EXPECT_EQ(namesIn(path("allowed/trash")), std::vector<std::string>{"control"});
}

// /proc/self is the helper itself there: its descriptors include the item's
// own folder while a request is served.
TEST_F(HelperPathAttackTest, ATrashFolderReachedThroughTheHelpersDescriptorsIsRefused) {
    writeOwnedFile(path("allowed/docs/item"), "mine", kNobody, 0644);
    for (int fd = 0; fd < 24; ++fd) {
        const std::string trashFolder = "/proc/self/fd/" + std::to_string(fd);
        expectRefused(trashAs(kNobody, path("allowed/docs/item"), trashFolder, *helper_), trashFolder);
        EXPECT_EQ(namesIn(path("allowed/docs")), std::vector<std::string>{"item"}) << trashFolder;
        // Each descriptor is tried on the same tree.
        if (std::filesystem::exists(path("allowed/docs/item 1"))) {
            std::filesystem::rename(path("allowed/docs/item 1"), path("allowed/docs/item"));
        }
    }
    EXPECT_EQ(readFile(path("allowed/docs/item")), "mine");
}

// A link already in the Trash takes its name wherever it points; whether its
// target exists outside the allowed folder must not change the answer.
TEST_F(HelperPathAttackTest, ALinkInTheTrashTakesItsNameWhereverItPoints) {
    const std::string trashFolder = path("allowed/trash");
    struct Case {
        std::string what;
        std::string target;
    };
    const Case cases[] = {{"a dangling link", path("protected/missing")},
                          {"a link to a file outside", path("protected/secret")}};
    for (const Case& c : cases) {
        std::filesystem::create_symlink(c.target, trashFolder + "/item");
        writeOwnedFile(path("allowed/docs/item"), "mine", kNobody, 0644);
        const ToolRun result = trashAs(kNobody, path("allowed/docs/item"), trashFolder, *helper_);
        EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, trashFolder + "/item 1\n") << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_EQ(std::filesystem::read_symlink(trashFolder + "/item"), c.target) << c.what;
        EXPECT_EQ(readFile(trashFolder + "/item 1"), "mine") << c.what;
        std::filesystem::remove(trashFolder + "/item");
        std::filesystem::remove(trashFolder + "/item 1");
        std::filesystem::remove(path("allowed/docs/item"));
    }
    EXPECT_EQ(namesIn(path("protected")), std::vector<std::string>{"secret"});
}

// A refusal names the item and the Trash folder exactly as they were sent:
// not where links lead, not tidied, and the same whether they exist or not,
// so that it tells nothing of folders the user can't look into.
TEST_F(HelperPathAttackTest, ARefusalTellsNothingOfWhatLiesBehindThePaths) {
    makeOwnedFolder(path("hidden"), 0, 0700);
    writeOwnedFile(path("allowed/docs/item"), "mine", kNobody, 0644);
    const auto build = [&] {
        makeOwnedFolder(path("hidden/sub"), 0, 0700);
        writeOwnedFile(path("hidden/sub/file"), "root's", 0, 0600);
    };
    build();
    std::filesystem::create_directory_symlink(path("hidden/sub"), path("hidden/link"));
    std::filesystem::create_directory_symlink(path("protected"), path("allowed/to-protected"));
    struct Case {
        std::string item;
        std::string trashFolder;
    };
    const Case cases[] = {
        {path("hidden/sub/./file"), path("home-trash")},
        {path("hidden/link/file"), path("home-trash")},
        {path("hidden/sub/../sub/file"), path("home-trash")},
        {path("protected/./secret"), path("home-trash")},
        {path("allowed/docs/item"), path("hidden/link")},
        {path("allowed/docs/item"), path("hidden/sub/.")},
        {path("allowed/docs/item"), path("allowed/to-protected")},
        {path("allowed/to-protected/secret"), path("allowed/trash")},
    };
    for (const char* round : {"existing", "removed"}) {
        for (const Case& c : cases) {
            const ToolRun result = trashAs(kNobody, c.item, c.trashFolder, *helper_);
            EXPECT_EQ(result.exitCode, kNotAuthorizedStatus) << round << " " << c.item << ": " << result.err;
            EXPECT_EQ(result.err, "Not authorized to move \"" + c.item + "\" into \"" + c.trashFolder +
                                      "\": authentication is required\n")
                << round;
        }
        std::filesystem::remove_all(path("hidden/sub"));
    }
    build();
    EXPECT_EQ(readFile(path("allowed/docs/item")), "mine");
    EXPECT_EQ(readFile(path("protected/secret")), "root's");
    EXPECT_EQ(namesIn(path("home-trash")), std::vector<std::string>{});
}

// While requests are checked, the user keeps moving the Trash's `files`
// folder out to a folder of theirs beside a root-owned `info` folder and
// back. The info file goes beside the folder that was checked, or nowhere.
TEST_F(HelperPathAttackTest, AMovedTrashFolderNeverTakesItsInfoFileElsewhere) {
    for (const char* name : {"allowed/TR", "allowed/TR/files", "allowed/TR/info", "elsewhere"}) {
        makeOwnedFolder(path(name), kNobody);
    }
    makeOwnedFolder(path("elsewhere/info"), 0, 0700);
    const std::string files = path("allowed/TR/files"), away = path("elsewhere/files");
    // Also what is written and removed again.
    FolderWatch watch({path("elsewhere/info")});
    UnprivilegedProcess mover([files, away] {
        for (unsigned turn = 0;; ++turn) {
            if (rename(files.c_str(), away.c_str()) != 0) _exit(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200 + turn % 7 * 300));
            if (rename(away.c_str(), files.c_str()) != 0) _exit(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200 + turn % 5 * 400));
        }
    });

    constexpr int kTries = 200;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int tries = 0, moved = 0;
    for (; tries < kTries && std::chrono::steady_clock::now() < deadline; ++tries) {
        const std::string item = path("allowed/docs/item" + std::to_string(tries));
        writeOwnedFile(item, "mine", kNobody, 0644);
        if (trashAs(kNobody, item, files, *helper_).exitCode == 0) ++moved;
        if (!namesIn(path("elsewhere/info")).empty()) break;
    }
    const std::vector<std::string> events = watch.events();
    EXPECT_TRUE(mover.isRunning());
    RecordProperty("tries", tries);
    RecordProperty("moved", moved);
    EXPECT_EQ(namesIn(path("elsewhere/info")), std::vector<std::string>{}) << "after " << tries << " tries";
    EXPECT_EQ(events, std::vector<std::string>{}) << "after " << tries << " tries";
}

// With the action's defaults alone, none of these requests gets anywhere.
class HelperDefaultPolicyAttackTest : public PolkitHelperTest {
protected:
    HelperDefaultPolicyAttackTest() : PolkitHelperTest(false) {}
};

TEST_F(HelperDefaultPolicyAttackTest, EveryRequestIsRefused) {
    makeOwnedFolder(path("allowed/src"), kNobody);
    makeOwnedFolder(path("allowed/ext"), kNobody);
    for (const char* name : {"allowed/TR", "allowed/TR/files", "allowed/TR/info"}) makeOwnedFolder(path(name), kNobody);
    writeOwnedFile(path("allowed/docs/item"), "mine", kNobody, 0644);
    std::filesystem::create_symlink(path("protected/missing"), path("allowed/trash/item"));
    const std::vector<TmpfsMount> mounts = {{path("allowed/src"), "size=16m,uid=65534,gid=65534,mode=0755"},
                                            {path("allowed/ext"), "size=1m,uid=65534,gid=65534,mode=0755"}};
    const std::string failure = inPrivateMountNamespace(mounts, [&] {
        Failures failures;
        failures.check(mkfifo(path("allowed/src/fifo").c_str(), 0666) == 0, "can't make a FIFO");
        writeOwnedFile(path("allowed/src/set-user-id"), "root's", 0, 04755);
        const int sparse = open(path("allowed/src/sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        failures.check(sparse >= 0 && ftruncate(sparse, 64 << 20) == 0 && close(sparse) == 0,
                       "can't make a sparse file");
        makeOwnedFolder(path("allowed/ext/T"), kNobody);
        const auto helper = startHelper(path("ns-run"));
        const auto other = parkSpoofingView(path("allowed/x"), path("protected"));
        const std::string y = path("allowed/x/y"), proc = "/proc/" + std::to_string(other->pid());
        const std::vector<std::string> inOther = {"/usr/bin/nsenter", "--mount=" + proc + "/ns/mnt", "--"};
        struct Request {
            std::string item;
            std::string trashFolder;
            std::vector<std::string> prefix;
        };
        const Request requests[] = {
            {path("allowed/docs/item"), proc + "/root" + y, {}},
            {path("allowed/docs/item"), proc + "/cwd", {}},
            {path("allowed/docs/item"), y, inOther},
            {proc + "/root" + y + "/secret", path("allowed/trash"), {}},
            {proc + "/cwd/secret", path("allowed/trash"), {}},
            {path("allowed/docs/item"), "/proc/self/fd/7", {}},
            {path("allowed/docs/item"), path("allowed/trash"), {}},
            {path("allowed/docs/item"), path("allowed/trash"), inOther},
            {path("allowed/src/fifo"), path("allowed/trash"), {}},
            {path("allowed/src/set-user-id"), path("allowed/trash"), {}},
            {path("allowed/src/sparse"), path("allowed/trash"), {}},
            {path("allowed/ext"), path("allowed/ext/T"), {}},
            {path("allowed/docs/item"), path("allowed/TR/files"), {}},
        };
        for (const Request& request : requests) {
            const ToolRun result = trashAs(kNobody, request.item, request.trashFolder, *helper, request.prefix);
            const std::string what = request.item + " into " + request.trashFolder;
            failures.check(result.exitCode == kNotAuthorizedStatus && result.err.starts_with("Not authorized to move "),
                           what + ": " + std::to_string(result.exitCode) + " " + result.err);
            struct stat status {};
            failures.check(lstat(request.item.c_str(), &status) == 0, what + ": the item is gone");
        }
        failures.check(namesIn(path("allowed/trash")) == std::vector<std::string>{"item"}, "the Trash changed");
        failures.check(namesIn(path("allowed/ext/T")).empty(), "allowed/ext/T changed");
        failures.check(namesIn(path("allowed/TR/info")).empty(), "an info file was written");
        return failures.text();
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(namesIn(path("protected")), std::vector<std::string>{"secret"});
    EXPECT_EQ(readFile(path("protected/secret")), "root's");
}

}  // namespace
}  // namespace brisel::helper::testing
