#include "trash_operation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temporary_folder.h"

namespace brisel::helper {
namespace {

using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

struct Reply {
  int calls = 0;
  bool success = false;
  std::optional<std::string> errorText;
  std::optional<FileURL> newLocation;
};

Reply trash(const FileManager& manager, const std::string& path, const std::optional<FileURL>& trashDirectory) {
  Reply reply;
  trashItem(manager, path, trashDirectory,
            [&](bool success, const std::optional<std::string>& errorText, const std::optional<FileURL>& newLocation) {
              ++reply.calls;
              reply.success = success;
              reply.errorText = errorText;
              reply.newLocation = newLocation;
            });
  return reply;
}

// Reports one taken name as free, as if it had been taken just after the
// naming step looked.
class RacingFileManager : public FileManager {
 public:
  explicit RacingFileManager(std::string takenLater) : takenLater_(std::move(takenLater)) {}
  bool fileExistsAtPath(const std::string& path) const override {
    return path != takenLater_ && FileManager::fileExistsAtPath(path);
  }

 private:
  std::string takenLater_;
};

TEST(TrashOperationTest, NameTakenAfterNamingIsNotOverwritten) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder / "T");
  writeFile(folder / "report.pdf", "new");
  writeFile(folder / "T/report.pdf", "old");
  const RacingFileManager manager(folder / "T/report.pdf");
  const Reply reply = trash(manager, folder / "report.pdf", FileURL::fileURLWithPath(folder / "T"));
  EXPECT_EQ(reply.calls, 1);
  EXPECT_FALSE(reply.success);
  EXPECT_NE(reply.errorText.value_or("").find("File exists"), std::string::npos);
  EXPECT_FALSE(reply.newLocation);
  EXPECT_EQ(readFile(folder / "T/report.pdf"), "old");
  EXPECT_EQ(readFile(folder / "report.pdf"), "new");
}

TEST(TrashOperationTest, EmptyPathAndRootAreAnsweredWithoutLookingOutside) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder / "T");
  for (const char* path : {"", "/", "//"}) {
    const Reply reply = trash(FileManager::defaultManager(), path, FileURL::fileURLWithPath(folder / "T"));
    EXPECT_EQ(reply.calls, 1) << path;
    EXPECT_FALSE(reply.success) << path;
    EXPECT_TRUE(reply.errorText) << path;
    EXPECT_TRUE(std::filesystem::is_empty(folder / "T")) << path;
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "T"));
}

}  // namespace
}  // namespace brisel::helper
