// The worker's daily automatic backup and the pruning of old automatic files.
#include <fstream>

#include <gtest/gtest.h>

#include "backup/auto_backup.hpp"
#include "backup/backup_file.hpp"
#include "backup/backup_folder.hpp"
#include "backup/snapshot_store.hpp"
#include "backup_fixture.hpp"
#include "platform/whole_file.hpp"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// Helpers for reading and filling the backups folder under the fixture's data directory.
class AutoBackup : public test::BackupFixture {
 protected:
  fs::path folder() const { return state_.data_dir / "backups"; }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // Names are sorted because directory iteration order is unspecified.
    for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  static void touch(const fs::path& path) { std::ofstream(path) << "x"; }
};

// Fifteen daily runs leave fourteen dated files: the first run's file (0105) is pruned, and names
// follow the clock in UTC as yyyymmdd-hhmmss. Files that is_auto_backup_name rejects, including
// the upper-case .QXBK file, are never counted or deleted, and neither is the directory.
TEST_F(AutoBackup, FifteenRunsKeepTheNewestFourteenAndLeaveOtherFiles) {
  put("meeting", "m1", R"({"topic":"Rapat"})");
  fs::create_directories(folder());
  // Files the pruning must never count or delete.
  for (const char* name : {"tavro-meeting-20260101-0900.qxbk", "notes-auto-.txt",
                           "tavro-meeting-auto-.QXBK", "autosave.qxbk"}) {
    touch(folder() / name);
  }
  fs::create_directories(folder() / "a-auto-folder.qxbk");

  const std::int64_t start = 1767571200;  // 2026-01-05 00:00:00 UTC
  for (int i = 0; i < 15; ++i) {
    set_now(start + i * 86400);
    ASSERT_TRUE(write_auto_backup(state_).has_value()) << i;
  }
  auto all = names();
  std::vector<std::string> autos;
  for (const auto& n : all) {
    // The "-auto-2" prefix selects only the dated files and leaves out "tavro-meeting-auto-.QXBK".
    if (n.starts_with("tavro-meeting-auto-2")) autos.push_back(n);
  }
  ASSERT_EQ(autos.size(), 14u);
  EXPECT_EQ(autos.front(), "tavro-meeting-auto-20260106-000000.qxbk");
  EXPECT_EQ(autos.back(), "tavro-meeting-auto-20260119-000000.qxbk");
  for (const char* kept : {"tavro-meeting-20260101-0900.qxbk", "notes-auto-.txt",
                           "tavro-meeting-auto-.QXBK", "autosave.qxbk", "a-auto-folder.qxbk"}) {
    EXPECT_TRUE(fs::exists(folder() / kept)) << kept;
  }

  // Each opens under the server key to the store as it was.
  auto now = snapshot_database(state_);
  ASSERT_TRUE(now.has_value());
  for (const auto& name : autos) {
    auto file = read_whole_file(folder() / name);
    ASSERT_FALSE(file.error);
    // Every automatic file starts with these five header bytes.
    EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.begin() + 5), "QXBA1");
    // The file is opened with no password and the server key. Its items equal a fresh snapshot
    // because the store does not change between runs.
    auto opened = parse_backup_file(file.bytes, std::nullopt, state_.vault->key());
    ASSERT_TRUE(opened.has_value()) << name;
    EXPECT_EQ(opened->items, now->items);
  }
}

// "a-auto-x.qxbk" passes the automatic-name filter and sorts before every "tavro-meeting-auto-"
// name, so it is the first file pruned once fourteen runs make fifteen. The runs are one second
// apart, so each gets a distinct name.
TEST_F(AutoBackup, OtherAutomaticNamesSortFirstAndGoFirst) {
  fs::create_directories(folder());
  touch(folder() / "a-auto-x.qxbk");
  for (int i = 0; i < 14; ++i) {
    set_now(1767571200 + i);
    ASSERT_TRUE(write_auto_backup(state_).has_value());
  }
  EXPECT_FALSE(fs::exists(folder() / "a-auto-x.qxbk"));
  EXPECT_EQ(auto_backup_entries(folder()).size(), 14u);
}

TEST_F(AutoBackup, FolderThatCannotBeMadeIsReported) {
  // A plain file at the folder path makes folder creation fail, which is reported as a 400 error.
  touch(folder());  // a file where the folder belongs
  auto r = write_auto_backup(state_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().status, 400);
  EXPECT_EQ(r.error().message, "Folder cadangan tidak dapat dibuat");
}

// A name counts as automatic only if it contains "-auto-" and ends in lower-case ".qxbk". A
// ".part" suffix, another extension, upper case, or a name without the dash after "auto" does not
// count.
TEST(BackupFolder, OneFilterForAutomaticFiles) {
  for (const auto& [name, automatic] : std::vector<std::pair<std::string, bool>>{
           {"tavro-meeting-auto-20260101-000000.qxbk", true},
           {"x-auto-.qxbk", true},
           {"tavro-meeting-auto-20260101-000000.qxbk.part", false},
           {"notes-auto-.txt", false},
           {"tavro-meeting-auto.qxbk", false},
           {"autobackup.qxbk", false},
           {"x-auto-.QXBK", false},
       }) {
    EXPECT_EQ(is_auto_backup_name(name), automatic) << name;
  }
}

}  // namespace
}  // namespace tavro::test
