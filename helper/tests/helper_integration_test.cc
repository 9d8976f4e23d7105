// The real helper process, spoken to by signed test clients copied into a
// root-owned folder (so that their signatures are anchored).

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "helper_process.h"
#include "support/tool_process.h"
#include "support/mount_namespace.h"
#include "support/file_text.h"
#include "support/temp_tree.h"

namespace brisel::helper::testing {
namespace {

// A group no one belongs to, for the helper's socket.
constexpr gid_t kClientGroup = 64123;

class HelperIntegrationTest : public ::testing::Test {
protected:
    HelperIntegrationTest() {
        std::filesystem::create_directory(folder_ / "bin");
        std::filesystem::create_directory(folder_ / "T");
        std::filesystem::create_directory(folder_ / "items");
        std::filesystem::create_directory(folder_ / "scratch");
        chmod((folder_ / "bin").c_str(), 0755);
        for (const char* program :
             {BRISEL_CLIENT_EXECUTABLE, BRISEL_RAW_CLIENT_EXECUTABLE, BRISEL_CLIENT_OTHER_IDENTIFIER,
              BRISEL_CLIENT_OTHER_TEAM, BRISEL_CLIENT_UNSIGNED, BRISEL_CLIENT_APP_STORE}) {
            const std::filesystem::path source(program);
            installClient(program, folder_ / ("bin/" + source.filename().string()), kClientGroup);
        }
    }

    std::string program(const std::string& name) const { return folder_ / ("bin/" + name); }

    ToolRun client(std::vector<std::string> arguments, const std::string& name = "brisel-helper-client") {
        arguments.insert(arguments.begin(), program(name));
        arguments.push_back("--socket");
        arguments.push_back(helper_.socketPath());
        return runTool(arguments);
    }

    ToolRun trash(const std::string& path, const std::string& trashFolder) {
        return client({"trash", path, "--trash-dir", trashFolder});
    }

    std::string raw(const std::string& kind) {
        const ToolRun result = runTool({program("brisel-helper-raw-client"), helper_.socketPath(), kind});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    // The helper still answers a signed client.
    void expectStillServing() {
        EXPECT_TRUE(helper_.isRunning());
        EXPECT_EQ(client({"ping"}).out, "pong\n");
    }

    TempTree folder_{TreeAccess::Everyone};
    // No system bus: requests of root need none, and nobody else's may reach
    // the machine's own.
    HelperProcess helper_{
        folder_.path().string(),
        kClientGroup,
        {{"XDG_DATA_HOME", folder_ / "data"}, {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder_ / "no-bus")}}};
};

TEST_F(HelperIntegrationTest, PingAnswersPong) {
    for (int i = 0; i < 2; ++i) {
        const ToolRun result = client({"ping"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "pong\n");
    }
}

TEST_F(HelperIntegrationTest, TrashMovesUnderAFreeName) {
    const std::string T = folder_ / "T";
    writeFile(folder_ / "items/report.pdf", "first");
    ToolRun result = trash(folder_ / "items/report.pdf", T);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, T + "/report.pdf\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(T + "/report.pdf"), "first");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "items/report.pdf"));

    writeFile(folder_ / "items/report.pdf", "second");
    result = trash(folder_ / "items/report.pdf", T);
    EXPECT_EQ(result.out, T + "/report 1.pdf\n");
    EXPECT_EQ(readFile(T + "/report 1.pdf"), "second");
    EXPECT_EQ(readFile(T + "/report.pdf"), "first");
}

TEST_F(HelperIntegrationTest, TrashStandardizesThePath) {
    const std::string T = folder_ / "T";
    std::filesystem::create_directories(folder_ / "items/Docs");
    writeFile(folder_ / "items/report.pdf");
    std::filesystem::create_directories(folder_ / "items/Folder/inside");

    ToolRun result = trash(folder_ / "items/Docs/../report.pdf", T);
    EXPECT_EQ(result.out, T + "/report.pdf\n") << result.err;

    result = trash(folder_ / "items/Folder/", T);
    EXPECT_EQ(result.out, T + "/Folder\n") << result.err;
    EXPECT_TRUE(std::filesystem::is_directory(T + "/Folder/inside"));
}

// The property list library would cut such a path short at the first byte
// that is not UTF-8, here to the name of another item.
TEST_F(HelperIntegrationTest, PathThatIsNotUTF8IsNotSent) {
    const std::string T = folder_ / "T";
    writeFile(folder_ / "items/x", "other item");
    writeFile(folder_ / "items/x\xE9y", "latin-1 name");
    const ToolRun result = trash(folder_ / "items/x\xE9y", T);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("not UTF-8"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(folder_ / "items/x"), "other item");
    EXPECT_EQ(readFile(folder_ / "items/x\xE9y"), "latin-1 name");
    EXPECT_TRUE(std::filesystem::is_empty(T));
    expectStillServing();
}

// A relative path means nothing once the shell's folder is gone: one line
// that says so, not a crash, and nothing sent.
TEST_F(HelperIntegrationTest, ARelativePathFromARemovedFolderIsAUsageError) {
    const std::string gone = folder_ / "gone";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"notes.txt"}, {"/tmp/notes.txt", "--trash-dir", "T"}}) {
        std::vector<std::string> command = {"/bin/sh",
                                            "-c",
                                            "mkdir \"$0\" && cd \"$0\" && rmdir \"$0\" && exec \"$@\"",
                                            gone,
                                            program("brisel-helper-client"),
                                            "trash"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.insert(command.end(), {"--socket", helper_.socketPath()});
        const ToolRun result = runTool(command);
        EXPECT_EQ(result.exitCode, 64) << result.err;
        EXPECT_NE(result.err.find("the current folder can't be told"), std::string::npos) << result.err;
    }
    expectStillServing();
}

// No helper listening: one line that says what to start.
TEST_F(HelperIntegrationTest, AMissingSocketIsExplained) {
    const ToolRun result = runTool({program("brisel-helper-client"), "ping", "--socket", folder_ / "no.sock"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("the helper's socket is not running: start it with 'systemctl start "
                              "omvara.BriselPrivilegedHelper.socket'"),
              std::string::npos)
        << result.err;
}

// The client sends the user's own Trash, made if missing; the helper's own
// (root's) is never used for it.
TEST_F(HelperIntegrationTest, TrashWithoutAFolderGoesToTheUsersOwnTrash) {
    const std::string userData = folder_ / "user-data";
    writeFile(folder_ / "items/notes.txt");
    const ToolRun result = runTool({"/usr/bin/env", "XDG_DATA_HOME=" + userData, program("brisel-helper-client"),
                                    "trash", folder_ / "items/notes.txt", "--socket", helper_.socketPath()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, userData + "/Trash/files/notes.txt\n") << result.err;
    EXPECT_TRUE(std::filesystem::exists(userData + "/Trash/files/notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(userData + "/Trash/info/notes.txt.trashinfo"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "data"));
}

TEST_F(HelperIntegrationTest, FailuresAreAnsweredWithTheMovesError) {
    const std::string T = folder_ / "T";
    writeFile(folder_ / "items/here.txt");
    struct Case {
        std::string path;
        std::string trashFolder;
        std::string destination;
    };
    const Case cases[] = {
        {folder_ / "items/missing.txt", T, T + "/missing.txt"},
        {folder_ / "items/here.txt", folder_ / "no-such-folder", folder_ / "no-such-folder/here.txt"},
    };
    for (const Case& c : cases) {
        const ToolRun result = trash(c.path, c.trashFolder);
        EXPECT_EQ(result.exitCode, 1) << c.path;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "\"" + c.path + "\" couldn't be moved to \"" + c.destination + "\": No such file or directory\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(T));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "no-such-folder"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "items/here.txt"));
}

TEST_F(HelperIntegrationTest, ItemAlreadyInTheTrashIsRenumbered) {
    const std::string T = folder_ / "T";
    writeFile(T + "/report.pdf", "inside");
    const ToolRun result = trash(T + "/report.pdf", T);
    EXPECT_EQ(result.out, T + "/report 1.pdf\n") << result.err;
    EXPECT_EQ(readFile(T + "/report 1.pdf"), "inside");
    EXPECT_FALSE(std::filesystem::exists(T + "/report.pdf"));
}

TEST_F(HelperIntegrationTest, NilArgumentsReachTheTrashOperation) {
    // A nil path is the empty string, which names nothing; the one reply is a failure.
    EXPECT_EQ(raw("nil-arguments"), "success=0 error=\"\" couldn't be moved to \"" + (folder_ / "data/Trash/files") +
                                        "\": No such file or directory location=nil\n");
    expectStillServing();
}

TEST_F(HelperIntegrationTest, RefusesClientsThatDoNotSatisfyTheRequirement) {
    writeFile(folder_ / "items/keep.txt");
    for (const char* name : {"brisel-helper-client-other-identifier", "brisel-helper-client-other-team",
                             "brisel-helper-client-unsigned"}) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"ping"},
              std::vector<std::string>{"trash", folder_ / "items/keep.txt", "--trash-dir", folder_ / "T"}}) {
            const ToolRun result = client(arguments, name);
            EXPECT_EQ(result.exitCode, 2) << name;
            EXPECT_EQ(result.out, "") << name;
            EXPECT_NE(result.err.find("invalidated"), std::string::npos) << name << ": " << result.err;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(folder_ / "items/keep.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "T"));
    expectStillServing();
}

TEST_F(HelperIntegrationTest, AcceptsTheMacAppStoreSignature) {
    EXPECT_EQ(client({"ping"}, "brisel-helper-client-app-store").out, "pong\n");
}

TEST_F(HelperIntegrationTest, RefusesAClientThatOthersCouldHaveChanged) {
    // The executable writable by others.
    chmod(program("brisel-helper-client").c_str(), 02757);
    EXPECT_EQ(client({"ping"}).exitCode, 2);
    chmod(program("brisel-helper-client").c_str(), 02755);

    // A folder above it writable by others (without the sticky bit).
    chmod((folder_ / "bin").c_str(), 0777);
    EXPECT_EQ(client({"ping"}).exitCode, 2);
    chmod((folder_ / "bin").c_str(), 0755);

    // Owned by someone else.
    chown(program("brisel-helper-client").c_str(), 65534, kClientGroup);
    chmod(program("brisel-helper-client").c_str(), 02755);
    EXPECT_EQ(client({"ping"}).exitCode, 2);
    installClient(BRISEL_CLIENT_EXECUTABLE, program("brisel-helper-client"), kClientGroup);

    expectStillServing();
}

TEST_F(HelperIntegrationTest, BadMessagesDropOnlyTheirConnection) {
    for (const char* kind : {"garbage", "unknown-selector", "wrong-encoding", "wrong-argument-type", "extra-argument",
                             "truncated", "oversized", "deep-nesting", "empty"}) {
        EXPECT_EQ(raw(kind), "dropped\n") << kind;
    }
    expectStillServing();
}

TEST_F(HelperIntegrationTest, ClientsAtTheSameTimeGetTheirOwnReplies) {
    ToolProcess holding(
        ToolLaunch{.args = {program("brisel-helper-raw-client"), helper_.socketPath(), "hold"}, .inputPipe = true});
    // While the first connection stays open, others are served.
    writeFile(folder_ / "items/a.txt");
    EXPECT_EQ(trash(folder_ / "items/a.txt", folder_ / "T").out, folder_ / "T/a.txt\n");
    EXPECT_EQ(client({"ping"}).out, "pong\n");
    holding.sendLine("go");
    const ToolRun held = holding.finish();
    EXPECT_EQ(held.out, "pong\npong\n");
}

// Attacks of a hostile local process. Each is refused, nothing is moved, and
// the helper keeps serving the real client.
class HelperAttackTest : public HelperIntegrationTest {
protected:
    // Runs a program as the unprivileged user 65534, in no group of its own choosing.
    ToolRun asNobody(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        return runTool(arguments);
    }
    void forceSocketOpen() const { chmod(helper_.socketPath().c_str(), 0666); }
};

TEST_F(HelperAttackTest, AnotherProgramCanNotConnect) {
    const std::string unsigned_ = program("brisel-helper-client-unsigned");
    installClient(BRISEL_CLIENT_UNSIGNED, unsigned_, kClientGroup, false);
    ToolRun result = asNobody({unsigned_, "ping", "--socket", helper_.socketPath()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;

    // Even through a socket forced open, the check refuses it.
    forceSocketOpen();
    result = asNobody({unsigned_, "ping", "--socket", helper_.socketPath()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("refused"), std::string::npos) << result.err;
    expectStillServing();
}

TEST_F(HelperAttackTest, SignedClientWithoutSetGroupIDIsRefused) {
    const std::string plain = folder_ / "bin/plain-client";
    installClient(BRISEL_CLIENT_EXECUTABLE, plain, kClientGroup, false);
    writeFile(folder_ / "items/keep.txt");
    EXPECT_EQ(runTool({plain, "ping", "--socket", helper_.socketPath()}).exitCode, 2);
    forceSocketOpen();
    EXPECT_EQ(asNobody({plain, "trash", folder_ / "items/keep.txt", "--trash-dir", folder_ / "T", "--socket",
                        helper_.socketPath()})
                  .exitCode,
              2);
    // Run by someone whose own group is the client group, set-group-ID changes
    // nothing, so the kernel does not run it in secure-execution mode.
    EXPECT_EQ(runTool({"/usr/bin/setpriv", "--regid=" + std::to_string(kClientGroup), "--clear-groups",
                       program("brisel-helper-client"), "ping", "--socket", helper_.socketPath()})
                  .exitCode,
              2);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "items/keep.txt"));
    expectStillServing();
}

TEST_F(HelperAttackTest, SignedClientRunByAnotherUserIsServed) {
    const ToolRun result = asNobody({program("brisel-helper-client"), "ping", "--socket", helper_.socketPath()});
    EXPECT_EQ(result.out, "pong\n") << result.err;
}

TEST_F(HelperAttackTest, ForkedChildCanNotUseTheParentsConnection) {
    EXPECT_EQ(raw("fork-ping"), "pong\nchild: dropped\nparent: dropped\n");
    expectStillServing();
}

TEST_F(HelperAttackTest, NothingIsServedBeforeTheHandshake) {
    EXPECT_EQ(raw("request-before-handshake"), "dropped\n");
    EXPECT_EQ(raw("wrong-echo"), "dropped\n");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(raw("connect-and-exit"), "");
    expectStillServing();
}

TEST_F(HelperAttackTest, RequestWrittenBeforeExecOfTheSignedClientIsNotServed) {
    const std::string attacker = folder_ / "bin/attacker";
    installClient(BRISEL_ATTACKER_EXECUTABLE, attacker, kClientGroup, false);
    writeFile(folder_ / "items/victim.txt");
    // Root, but with the client group as its effective group, so that only the
    // handshake stands between its request and the helper.
    const ToolRun result =
        runTool({"/usr/bin/setpriv", "--rgid=0", "--egid=" + std::to_string(kClientGroup), "--clear-groups", attacker,
                 helper_.socketPath(), folder_ / "items/victim.txt", program("brisel-helper-client")});
    EXPECT_EQ(result.out, "pong\n") << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder_ / "items/victim.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "data"));
    expectStillServing();
}

TEST_F(HelperAttackTest, PreloadedLibraryNeverRunsInTheClient) {
    const std::string writable = folder_ / "world-writable";
    std::filesystem::create_directory(writable);
    chmod(writable.c_str(), 0777);
    const std::string library = writable + "/libmarker.so";
    std::filesystem::copy_file(BRISEL_PRELOAD_LIBRARY, library);
    chmod(library.c_str(), 0755);

    // The library works: preloaded into an ordinary program, it runs.
    runTool({"/usr/bin/env", "LD_PRELOAD=" + library, "BRISEL_PRELOAD_MARKER=" + writable + "/control", "/bin/true"});
    ASSERT_TRUE(std::filesystem::exists(writable + "/control"));

    ToolProcess holding(
        ToolLaunch{.args = {program("brisel-helper-raw-client"), helper_.socketPath(), "hold"}, .inputPipe = true});
    const ToolRun result =
        asNobody({"/usr/bin/env", "LD_PRELOAD=" + library, "BRISEL_PRELOAD_MARKER=" + writable + "/marker",
                  program("brisel-helper-client"), "ping", "--socket", helper_.socketPath()});
    EXPECT_EQ(result.out, "pong\n") << result.err;
    EXPECT_FALSE(std::filesystem::exists(writable + "/marker"));
    holding.sendLine("go");
    EXPECT_EQ(holding.finish().out, "pong\npong\n");
}

// A Trash folder on another file system: the helper copies, then removes.
TEST_F(HelperIntegrationTest, TrashAcrossFileSystems) {
    std::filesystem::create_directory(folder_ / "mnt");
    std::filesystem::create_directories(folder_ / "items/Folder/sub");
    writeFile(folder_ / "items/Folder/sub/data", "data");
    writeFile(folder_ / "items/big", std::string(1 << 20, 'b'));
    const std::string failure = inPrivateMountNamespace(folder_ / "mnt", 512, [&] {
        std::string failures;
        // The helper must see the mount, so this test starts its own in the namespace.
        HelperProcess helper(folder_ / "scratch", kClientGroup, {});
        const auto run = [&](const std::string& path) {
            return runTool({program("brisel-helper-client"), "trash", path, "--trash-dir", folder_ / "mnt", "--socket",
                            helper.socketPath()});
        };
        const ToolRun moved = run(folder_ / "items/Folder");
        if (moved.out != folder_ / "mnt/Folder\n") failures += "move: " + moved.out + moved.err;
        if (readFile(folder_ / "mnt/Folder/sub/data") != "data") failures += "content lost\n";
        if (std::filesystem::exists(folder_ / "items/Folder")) failures += "source left behind\n";
        // Too big for the tmpfs: the move fails and the source stays whole.
        const ToolRun full = run(folder_ / "items/big");
        if (full.exitCode != 1 || full.err.find("No space left on device") == std::string::npos) {
            failures += "full: " + full.out + full.err;
        }
        if (readFile(folder_ / "items/big") != std::string(1 << 20, 'b')) failures += "source damaged\n";
        if (std::filesystem::exists(folder_ / "mnt/big")) failures += "partial copy left\n";
        return failures;
    });
    EXPECT_EQ(failure, "");
}

// Into a freedesktop.org Trash (a `files` folder with `info` beside it) the
// helper also writes the item's info file, which desktop trash tools read.
class HelperDesktopTrashTest : public HelperIntegrationTest {
protected:
    HelperDesktopTrashTest() {
        std::filesystem::create_directories(files_);
        std::filesystem::create_directories(info_);
        // The user's Trash, not root's: info files must be the user's too.
        for (const std::string& folder : {folder_ / "data/Trash", files_, info_}) chown(folder.c_str(), 65534, 65533);
        // trash-list and trash-restore look at the same home Trash as the helper.
        setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    ~HelperDesktopTrashTest() override { unsetenv("XDG_DATA_HOME"); }

    std::string info(const std::string& name) const { return info_ + "/" + name + ".trashinfo"; }

    // trash-list's lines about this test's items.
    std::vector<std::string> trashList() {
        const ToolRun result = runTool({"/usr/bin/trash-list"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> lines;
        std::istringstream out(result.out);
        for (std::string line; std::getline(out, line);) {
            if (line.find(folder_ / "items/") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    const std::string files_ = folder_ / "data/Trash/files";
    const std::string info_ = folder_ / "data/Trash/info";
};

TEST_F(HelperDesktopTrashTest, TrashCliListsAndRestoresWhatTheHelperMoved) {
    const std::string original = folder_ / "items/a b%\xC3\xA9.txt";
    writeFile(original, "first");
    ToolRun result = trash(original, files_);
    EXPECT_EQ(result.out, files_ + "/a b%\xC3\xA9.txt\n") << result.err;
    writeFile(original, "second");
    result = trash(original, files_);
    EXPECT_EQ(result.out, files_ + "/a b%\xC3\xA9 1.txt\n") << result.err;

    for (const std::string name : {"a b%\xC3\xA9.txt", "a b%\xC3\xA9 1.txt"}) {
        const std::string text = readFile(info(name));
        EXPECT_TRUE(text.starts_with("[Trash Info]\nPath=" + folder_.path().string() + "/items/a%20b%25%C3%A9.txt\n"))
            << text;
        struct stat status {};
        ASSERT_EQ(stat(info(name).c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65533u);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
    const std::vector<std::string> listed = trashList();
    ASSERT_EQ(listed.size(), 2u);
    for (const std::string& line : listed) EXPECT_TRUE(line.ends_with(" " + original)) << line;

    result = runTool({"/usr/bin/trash-restore", original}, "0");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string restored = readFile(original);
    EXPECT_TRUE(restored == "first" || restored == "second") << restored;
    EXPECT_EQ(trashList().size(), 1u);
}

TEST_F(HelperDesktopTrashTest, InfoFileProblemsDoNotStopTheMove) {
    // An info file left without its item is replaced.
    writeFile(info("stale.txt"), "[Trash Info]\nPath=/somewhere/else\nDeletionDate=2020-01-01T00:00:00\n");
    writeFile(folder_ / "items/stale.txt");
    ToolRun result = trash(folder_ / "items/stale.txt", files_);
    EXPECT_EQ(result.out, files_ + "/stale.txt\n") << result.err;
    EXPECT_NE(readFile(info("stale.txt")).find("Path=" + (folder_ / "items/stale.txt")), std::string::npos);

    // An info file that can't be written (its name is too long): moved all the same.
    const std::string longName(250, 'n');
    writeFile(folder_ / "items/" + longName, "long");
    result = trash(folder_ / "items/" + longName, files_);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, files_ + "/" + longName + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(files_ + "/" + longName), "long");

    // A failed move leaves no info file; a folder that is not a Trash gets none.
    result = trash(folder_ / "items/missing.txt", files_);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(info("missing.txt")));
    std::filesystem::create_directory(folder_ / "info");
    writeFile(folder_ / "items/plain.txt");
    EXPECT_EQ(trash(folder_ / "items/plain.txt", folder_ / "T").out, (folder_ / "T/plain.txt") + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "info"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(info_), {}), 1);
}

// Without socket activation the helper binds its own socket, open to root
// and the client group only, and says when it is ready.
TEST(HelperStartTest, BindsItsOwnSocket) {
    TempTree folder{TreeAccess::Everyone};
    const std::string socketPath = folder / "own.sock";
    const std::string notifyPath = folder / "notify";
    const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, notifyPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(notify, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    setenv("NOTIFY_SOCKET", notifyPath.c_str(), 1);
    ToolProcess helper(ToolLaunch{
        .args = {BRISEL_HELPER_EXECUTABLE, "--socket", socketPath, "--client-group", std::to_string(kClientGroup)},
        .inputPipe = true});
    unsetenv("NOTIFY_SOCKET");
    pollfd ready{notify, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 30000), 1) << "the helper never said it was ready";
    char message[64] = {};
    EXPECT_EQ(recv(notify, message, sizeof message - 1, 0), 7);
    EXPECT_STREQ(message, "READY=1");
    close(notify);

    struct stat status {};
    ASSERT_EQ(stat(socketPath.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, kClientGroup);

    std::filesystem::create_directory(folder / "bin");
    chmod((folder / "bin").c_str(), 0755);
    installClient(BRISEL_CLIENT_EXECUTABLE, folder / "bin/client", kClientGroup);
    const ToolRun ping = runTool({folder / "bin/client", "ping", "--socket", socketPath});
    EXPECT_EQ(ping.out, "pong\n") << ping.err;

    // A second helper finds the socket in use and says so.
    const ToolRun second =
        runTool({BRISEL_HELPER_EXECUTABLE, "--socket", socketPath, "--client-group", std::to_string(kClientGroup)});
    EXPECT_NE(second.exitCode, 0);
    EXPECT_NE(second.err.find("already listening"), std::string::npos) << second.err;
    helper.stop();
}

TEST(HelperStartTest, RefusesBadOptions) {
    TempTree folder{TreeAccess::Everyone};
    const ToolRun unknownGroup =
        runTool({BRISEL_HELPER_EXECUTABLE, "--socket", folder / "x.sock", "--client-group", "no-such-group-here"});
    EXPECT_NE(unknownGroup.exitCode, 0);
    EXPECT_EQ(unknownGroup.err, "omvara.BriselPrivilegedHelper: no such client group: no-such-group-here\n");
    for (const char* seconds : {"0", "-1", "ten", "86401"}) {
        EXPECT_EQ(runTool({BRISEL_HELPER_EXECUTABLE, "--copy-stall-seconds", seconds}).exitCode, 64) << seconds;
    }
    EXPECT_EQ(runTool({BRISEL_HELPER_EXECUTABLE, "--frobnicate"}).exitCode, 64);
}

}  // namespace
}  // namespace brisel::helper::testing
