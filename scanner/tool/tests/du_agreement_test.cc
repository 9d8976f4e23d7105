// tarvo against du itself: on trees that hold every case of counting, "tarvo -t -b PATH"
// prints du -sx -B1's total and, with --apparent-size, du -sxb's, with du's exit status; as
// root and as uid 65534, and with other file systems and bind mounts in a private mount
// namespace.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "support/tool_process.h"

namespace {

const std::string kTarvo = TARVO_TOOL_PATH;

// Every case of counting: a file with a second link elsewhere and a link in the same folder,
// a sparse file, empty files and folders, dangling and live links, a FIFO, an unreadable
// folder and file, a folder that can be listed but not searched.
void fillEveryCase(TempTree& tree) {
    tree.file("data/big", 300'000);
    tree.hardLink("data/big-again", "data/big");
    tree.hardLink("elsewhere/big-link", "data/big");
    tree.file("data/small", 10);
    tree.sparseFile("sparse", 64u << 20);
    tree.file("half-sparse", 70'000);
    ::truncate(tree.path("half-sparse").c_str(), 4u << 20);
    tree.file("empty-file", 0);
    tree.folder("empty-folder");
    tree.folder("deep/a/b/c/d");
    tree.symlink("dangling", "no-such-target");
    tree.symlink("live", "data/big");
    tree.fifo("pipe");
    tree.file("locked/inside", 5000);
    tree.file("secret", 3000);
    tree.file("listable-only/hidden", 200);
    tree.folder("mounts/other");
    tree.file("mounts/loop/in-loop", 1234);
    tree.folder("mounts/loop/again");
    tree.openToEveryone();
    ::chmod(tree.path("locked").c_str(), 0700);
    ::chmod(tree.path("secret").c_str(), 0600);
    ::chmod(tree.path("listable-only").c_str(), 0744);
}

struct Totals {
    std::string tarvoDisk, duDisk, tarvoApparent, duApparent;
    int tarvoDiskExit = -1, duDiskExit = -1, tarvoApparentExit = -1, duApparentExit = -1;
};

// Runs both tools, each in both size modes, through one shell (so one mount namespace when
// setup mounts something); each line of output is "name exit total".
Totals measureBoth(const std::string& root, const std::string& setup, bool asNobody) {
    const std::string drop = asNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string script = setup + "run() { name=$1; shift; total=$(" + drop +
                               "\"$@\" 2>/dev/null | awk '{print $1}');"
                               " echo \"$name $? $total\"; }\n"
                               "set -o pipefail\n"
                               "run tarvo-disk \"$T\" -t -b \"$R\"\n"
                               "run du-disk du -sx -B1 \"$R\"\n"
                               "run tarvo-apparent \"$T\" -t -b --apparent-size \"$R\"\n"
                               "run du-apparent du -sxb \"$R\"\n";
    std::vector<std::string> args = {"env", "T=" + kTarvo, "R=" + root};
    if (!setup.empty()) args.insert(args.end(), {"unshare", "--mount", "--propagation", "private"});
    args.insert(args.end(), {"bash", "-c", script});
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    Totals totals;
    std::istringstream in(run.out);
    std::string name, total;
    int exitCode = -1;
    while (in >> name >> exitCode >> total) {
        if (name == "tarvo-disk") totals.tarvoDisk = total, totals.tarvoDiskExit = exitCode;
        if (name == "du-disk") totals.duDisk = total, totals.duDiskExit = exitCode;
        if (name == "tarvo-apparent") totals.tarvoApparent = total, totals.tarvoApparentExit = exitCode;
        if (name == "du-apparent") totals.duApparent = total, totals.duApparentExit = exitCode;
    }
    return totals;
}

void expectSameAsDu(const Totals& totals, const std::string& label) {
    EXPECT_FALSE(totals.duDisk.empty()) << label;
    EXPECT_EQ(totals.tarvoDisk, totals.duDisk) << label;
    EXPECT_EQ(totals.tarvoApparent, totals.duApparent) << label;
    EXPECT_EQ(totals.tarvoDiskExit, totals.duDiskExit) << label;
    EXPECT_EQ(totals.tarvoApparentExit, totals.duApparentExit) << label;
}

TEST(DuAgreement, TotalsAndExitStatusAreDusOnEveryCaseAsRootAndAsNobody) {
    TempTree tree;
    fillEveryCase(tree);
    const struct {
        std::string path;
        bool asNobody;
    } cases[] = {
        {tree.root(), false},        {tree.root(), true},
        {tree.path("data"), false},  {tree.path("data/big"), false},
        {tree.path("pipe"), false},  {tree.path("dangling"), false},
        {tree.path("live"), false},  {"/dev/null", false},
        {tree.path("sparse"), true}, {tree.path("empty-folder"), true},
        {tree.path("locked"), true}, {tree.path("listable-only"), true},
    };
    for (const auto& c : cases) {
        expectSameAsDu(measureBoth(c.path, "", c.asNobody), c.path + (c.asNobody ? " as 65534" : " as root"));
    }
}

// Another file system (a tmpfs) below the root is left out, as du -x leaves it out; a folder
// bind-mounted inside itself is walked once, as du walks it.
TEST(DuAgreement, OtherFileSystemsAndBindMountsCountAsDuCountsThem) {
    TempTree tree;
    fillEveryCase(tree);
    const std::string setup =
        "mount -t tmpfs tarvo-test \"$R/mounts/other\" && head -c 50000 /dev/zero > \"$R/mounts/other/f\""
        " && mount --bind \"$R/mounts/loop\" \"$R/mounts/loop/again\" || exit 9\n";
    for (const bool asNobody : {false, true}) {
        expectSameAsDu(measureBoth(tree.root(), setup, asNobody),
                       std::string("mounts ") + (asNobody ? "as 65534" : "as root"));
    }
    const std::string recursive =
        "mount --rbind \"$R/mounts/loop\" \"$R/mounts/loop/again\""
        " && mount --rbind \"$R/mounts/loop\" \"$R/mounts/loop/again/again\" || exit 9\n";
    expectSameAsDu(measureBoth(tree.root(), recursive, false), "rbind loop");
}

// A part of the system's own /usr, for a real tree's variety (hard links, links by the
// thousand, a folder 65534 may not read, wide and deep folders), copied into the test's folder
// first, where it holds still: packages installed meanwhile change /usr itself, between du's
// run and tarvo's. Files over 256 KiB stay out, to keep the copy small; a package changing what
// is being copied leaves the copy as it was taken, which is what both tools then measure.
constexpr const char* kCopyPartOfUsr = R"(
cd /usr
parts=()
for part in bin sbin share/polkit-1 share/zoneinfo share/man share/perl; do
  if [[ -e $part ]]; then parts+=("$part"); fi
done
find "${parts[@]}" -xdev ! \( -type f -size +256k \) -print0 2>/dev/null |
  tar --null --no-recursion --sparse --ignore-failed-read -cf - -T - 2>/dev/null | tar -C "$0" -xpf -
statuses=("${PIPESTATUS[@]}")
# Status 1 of the first tar: something changed as it was read.
((statuses[1] <= 1 && statuses[2] == 0)) && [[ -n $(ls -A "$0") ]]
)";

TEST(DuAgreement, TheSystemsUsrAsRootAndAsNobody) {
    TempTree tree(TreeAccess::Everyone);
    const std::string usr = tree.folder("usr");
    const ToolRun copied = runTool({"bash", "-c", kCopyPartOfUsr, usr});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    for (const bool asNobody : {false, true}) {
        expectSameAsDu(measureBoth(usr, "", asNobody), asNobody ? "/usr as 65534" : "/usr as root");
    }
}

}  // namespace
