#include "unique_destination_url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/open_folder.h"
#include "support/file_text.h"
#include "support/temp_tree.h"

namespace brisel::helper {
namespace {

enum class Kind { file, folder, bundle };

struct Existing {
    std::string name;
    Kind kind;
};

void place(const TempTree& trash, const Existing& item) {
    const std::string path = trash / item.name;
    switch (item.kind) {
        case Kind::file:
            writeFile(path);
            break;
        case Kind::folder:
            std::filesystem::create_directory(path);
            break;
        case Kind::bundle:
            std::filesystem::create_directories(path + "/Contents/MacOS");
            break;
    }
}

FileURL preferred(const TempTree& trash, const std::string& name) {
    return FileURL::fileURLWithPath(trash.path().string()).appendingPathComponent(name);
}

platform::OpenFolder openFolder(const TempTree& folder) {
    int errorNumber = 0;
    auto opened = platform::OpenFolder::open(folder.path().string(), errorNumber);
    if (!opened) throw std::runtime_error("can't open " + folder.path().string());
    return std::move(*opened);
}

// The name that the routine picks for `name` in `trash`; the result must lie
// directly inside the trash folder.
std::string destinationName(const TempTree& trash, const std::string& name) {
    const FileURL result = uniqueDestinationURL(openFolder(trash), preferred(trash, name));
    EXPECT_EQ(result.deletingLastPathComponent().path(), trash.path().string()) << name;
    return result.lastPathComponent();
}

TEST(UniqueDestinationURLTest, NamingTable) {
    struct Row {
        std::string itemName;
        std::vector<Existing> holds;
        std::string result;
    };
    const Row rows[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {{"report.pdf", Kind::file}}, "report 1.pdf"},
        {"report.pdf", {{"report.pdf", Kind::file}, {"report 1.pdf", Kind::file}}, "report 2.pdf"},
        {"report 2.pdf", {{"report 2.pdf", Kind::file}}, "report 3.pdf"},
        {"report 2.pdf", {{"report 2.pdf", Kind::file}, {"report 3.pdf", Kind::file}}, "report 4.pdf"},
        {"report 2.pdf",
         {{"report 2.pdf", Kind::file}, {"report 3.pdf", Kind::file}, {"report.pdf", Kind::file}},
         "report 4.pdf"},
        {"Folder", {{"Folder", Kind::folder}}, "Folder 1"},
        {"Folder 3", {{"Folder 3", Kind::folder}}, "Folder 4"},
        {"archive.tar.gz", {{"archive.tar.gz", Kind::file}}, "archive.tar 1.gz"},
        {".hidden", {{".hidden", Kind::file}}, ".hidden 1"},
        {"App.app", {{"App.app", Kind::bundle}}, "App 1.app"},
        {"App 2.app", {{"App 2.app", Kind::bundle}}, "App 3.app"},
        {"Photos.2023", {{"Photos.2023", Kind::folder}}, "Photos.2023 1"},
        // The item already in the Trash decides, not the one being trashed.
        {"Plans.bak", {{"Plans.bak", Kind::file}}, "Plans 1.bak"},
        {"Plans.bak", {{"Plans.bak", Kind::folder}}, "Plans.bak 1"},
        {"README", {{"README", Kind::file}}, "README 1"},
        {"Version 1.5", {{"Version 1.5", Kind::file}}, "Version 2.5"},
        {"report2.pdf", {{"report2.pdf", Kind::file}}, "report2 1.pdf"},
        {"report (2).pdf", {{"report (2).pdf", Kind::file}}, "report (2) 1.pdf"},
        {"report 007.pdf", {{"report 007.pdf", Kind::file}}, "report 7.pdf"},
        {"report 0.pdf", {{"report 0.pdf", Kind::file}}, "report.pdf"},
        {"report 0.pdf", {{"report 0.pdf", Kind::file}, {"report.pdf", Kind::file}}, "report 1.pdf"},
        {"report 99999999999999999999.pdf",
         {{"report 99999999999999999999.pdf", Kind::file}},
         "report 99999999999999999999 1.pdf"},
        // Further cases.
        {"report \xD9\xA3.pdf", {{"report \xD9\xA3.pdf", Kind::file}}, "report \xD9\xA3 1.pdf"},
        {"Tool.bundle", {{"Tool.bundle", Kind::bundle}}, "Tool 1.bundle"},
        {"Old.APP", {{"Old.APP", Kind::bundle}}, "Old 1.APP"},
        {"Site.com", {{"Site.com", Kind::folder}}, "Site.com 1"},
        // An empty base name is never tried alone: it would name the folder itself
        // (or, with the extension, a sibling of the folder).
        {" 0", {{" 0", Kind::file}}, " 1"},
        {" 0.pdf", {{" 0.pdf", Kind::file}}, " 1.pdf"},
        {" 3", {{" 3", Kind::folder}}, " 4"},
        {". 0", {{". 0", Kind::file}}, ". 1"},
        // A counter at the signed 64-bit limit does not overflow: the whole name is
        // numbered instead, as for a number too large to read.
        {"report 9223372036854775807.pdf",
         {{"report 9223372036854775807.pdf", Kind::file}},
         "report 9223372036854775807 1.pdf"},
        {"report 9223372036854775806.pdf",
         {{"report 9223372036854775806.pdf", Kind::file}, {"report 9223372036854775807.pdf", Kind::file}},
         "report 9223372036854775806 1.pdf"},
    };
    for (const Row& row : rows) {
        const TempTree trash{TreeAccess::Everyone};
        for (const Existing& item : row.holds) place(trash, item);
        EXPECT_EQ(destinationName(trash, row.itemName), row.result) << row.itemName;
    }
}

// The helper runs as root in folders the requester can write: following a
// link there would tell the requester whether the path it names exists. Any
// entry takes its name, a dangling link too (the move could not replace it).
TEST(UniqueDestinationURLTest, ALinkTakesItsNameWhereverItLeads) {
    const TempTree trash{TreeAccess::Everyone};
    ASSERT_EQ(symlink("missing-target", (trash / "report.pdf").c_str()), 0);
    EXPECT_EQ(destinationName(trash, "report.pdf"), "report 1.pdf");

    writeFile(trash / "target");
    ASSERT_EQ(symlink("target", (trash / "notes.txt").c_str()), 0);
    EXPECT_EQ(destinationName(trash, "notes.txt"), "notes 1.txt");
}

// The content type is read from the item itself, so a link to a folder is
// numbered like a file.
TEST(UniqueDestinationURLTest, LinkToAFolderIsNotAFolder) {
    const TempTree trash{TreeAccess::Everyone};
    std::filesystem::create_directory(trash / "real.d");
    ASSERT_EQ(symlink("real.d", (trash / "Photos.2023").c_str()), 0);
    EXPECT_EQ(destinationName(trash, "Photos.2023"), "Photos 1.2023");
}

// Counts every question the routine asks about the folder.
class RecordingFolder : public FolderContents {
public:
    explicit RecordingFolder(const TempTree& folder) : folder_(openFolder(folder)) {}
    bool nameIsTaken(const std::string& name) const override {
        ++existenceTests;
        return folder_.nameIsTaken(name);
    }
    std::optional<ContentType> contentTypeOfItem(const std::string& name) const override {
        ++contentTypeReads;
        return folder_.contentTypeOfItem(name);
    }
    mutable int existenceTests = 0;
    mutable int contentTypeReads = 0;

private:
    platform::OpenFolder folder_;
};

TEST(UniqueDestinationURLTest, FreeNameIsReturnedAfterOneTest) {
    const TempTree trash{TreeAccess::Everyone};
    RecordingFolder contents(trash);
    const FileURL free = preferred(trash, "report 7.pdf");
    EXPECT_EQ(uniqueDestinationURL(contents, free), free);
    EXPECT_EQ(contents.existenceTests, 1);
    EXPECT_EQ(contents.contentTypeReads, 0);
}

TEST(UniqueDestinationURLTest, EachCandidateCostsOneTest) {
    const TempTree trash{TreeAccess::Everyone};
    for (const char* name : {"report.pdf", "report 1.pdf", "report 2.pdf"}) writeFile(trash / name);
    RecordingFolder contents(trash);
    EXPECT_EQ(uniqueDestinationURL(contents, preferred(trash, "report.pdf")).lastPathComponent(), "report 3.pdf");
    // The preferred URL, then counter 0 (the same name again), then 1, 2, 3.
    EXPECT_EQ(contents.existenceTests, 5);
    EXPECT_EQ(contents.contentTypeReads, 1);
}

TEST(ContentTypeConformsTest, AnswersFromTheItemItself) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "plain");
    std::filesystem::create_directory(folder / "Tool.app");
    writeFile(folder / "file");
    const auto url = [&](const char* name) { return FileURL::fileURLWithPath(folder / name); };
    const platform::OpenFolder contents = openFolder(folder);
    EXPECT_TRUE(contentTypeConforms(contents, url("plain"), {ContentType::folder()}));
    EXPECT_FALSE(contentTypeConforms(contents, url("Tool.app"), {ContentType::folder()}));
    EXPECT_TRUE(contentTypeConforms(contents, url("Tool.app"), {ContentType::folder(), ContentType::package()}));
    EXPECT_FALSE(contentTypeConforms(contents, url("file"), {ContentType::folder()}));
    EXPECT_FALSE(contentTypeConforms(contents, url("missing"), {ContentType::item()}));
    EXPECT_FALSE(contentTypeConforms(contents, url("plain"), {}));
}

}  // namespace
}  // namespace brisel::helper
