// The Trash workflow without a terminal: a fake prompter answers, and the cases that need a
// user other than root run in a child dropped to uid/gid 65534.

#include "trash_workflow.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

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
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string text = "could not drop to 65534";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
            ::setresuid(kNobody, kNobody, kNobody) == 0) {
            text = body();
        }
        const ssize_t written = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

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
    EXPECT_TRUE(prompter.asked.empty());
}

// As 65534, in root's folder: what the helper is asked, and each way it can end. The user's
// Trash is made only for a client that runs, once the user said yes.
TEST_F(TrashWorkflowTest, NamesTheRealCauseAndWhatTheHelperAnswered) {
    const std::string item = tree_.path("root-folder/item");
    const std::string folder = tree_.path("root-folder");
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
        fs::remove_all(tree_.path("data/Trash"));
    }
}

TEST_F(TrashWorkflowTest, DeletesForGoodOnlyWhatTheUserMayRemove) {
    tree_.file("open/tree/a", 10);
    tree_.file("open/tree/b/c", 10);
    ASSERT_EQ(::chown(tree_.path("open").c_str(), kNobody, kNobody), 0);
    for (const char* path : {"open/tree", "open/tree/a", "open/tree/b", "open/tree/b/c"}) {
        ASSERT_EQ(::chown(tree_.path(path).c_str(), kNobody, kNobody), 0);
    }
    const std::string result = asNobody([&] {
        FakePrompter prompter(true);
        TrashWorkflow workflow(std::nullopt, prompter);
        const RemovalOutcome refused = workflow.deletePermanently(tree_.path("root-folder/item"));
        const RemovalOutcome allowed = workflow.deletePermanently(tree_.path("open/tree"));
        return statusName(refused.status) + ": " + refused.errorText + "\n" + statusName(allowed.status) + "\n" +
               prompter.asked;
    });
    const std::string item = tree_.path("root-folder/item");
    EXPECT_EQ(result, "failed: " + item + " was not deleted whole: " + item + ": Permission denied\ndone\n");
    EXPECT_TRUE(fs::exists(tree_.path("root-folder/item")));
    EXPECT_FALSE(fs::exists(tree_.path("open/tree")));
}

// A link inside what is deleted goes, and what it points to stays.
TEST_F(TrashWorkflowTest, DeletesLinksNotWhatTheyPointTo) {
    tree_.file("keep/precious", 10);
    tree_.file("doomed/a/b", 10);
    tree_.symlink("doomed/a/to-keep", tree_.path("keep"));
    tree_.symlink("doomed/to-file", tree_.path("keep/precious"));
    FakePrompter prompter(false);
    TrashWorkflow workflow(std::nullopt, prompter);
    const RemovalOutcome outcome = workflow.deletePermanently(tree_.path("doomed"));
    EXPECT_EQ(statusName(outcome.status), "done") << outcome.errorText;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree_.path("doomed"))));
    EXPECT_TRUE(fs::exists(tree_.path("keep/precious")));
    // A link itself, as the item: the link goes.
    tree_.symlink("lonely-link", tree_.path("keep"));
    EXPECT_EQ(statusName(workflow.deletePermanently(tree_.path("lonely-link")).status), "done");
    EXPECT_TRUE(fs::exists(tree_.path("keep/precious")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree_.path("lonely-link"))));
}

}  // namespace
