// The naming rules on their own, as another program links them: it answers
// the rules' questions about a folder from what it knows, with no helper and
// no folder on disk.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "unique_destination_url.h"

namespace brisel::helper {
namespace {

// A folder known only by a list of what it holds.
class ListedFolder : public FolderContents {
public:
    explicit ListedFolder(std::map<std::string, ContentType> items) : items_(std::move(items)) {}
    bool nameIsTaken(const std::string& name) const override { return items_.contains(name); }
    std::optional<ContentType> contentTypeOfItem(const std::string& name) const override {
        const auto found = items_.find(name);
        if (found == items_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::map<std::string, ContentType> items_;
};

TEST(TrashNamingLibraryTest, WorksFromTheCallersOwnAnswers) {
    const ListedFolder folder({{"Photos.2023", ContentType::folder()},
                               {"report.pdf", ContentType::data()},
                               {"report 1.pdf", ContentType::data()}});
    const FileURL base = FileURL::fileURLWithPath("/nowhere/T/");
    EXPECT_EQ(uniqueDestinationURL(folder, base.appendingPathComponent("Photos.2023")).path(),
              "/nowhere/T/Photos.2023 1");
    EXPECT_EQ(uniqueDestinationURL(folder, base.appendingPathComponent("report.pdf")).path(),
              "/nowhere/T/report 2.pdf");
    EXPECT_EQ(uniqueDestinationURL(folder, base.appendingPathComponent("new.txt")).path(), "/nowhere/T/new.txt");
}

}  // namespace
}  // namespace brisel::helper
