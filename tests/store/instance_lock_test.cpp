// The one-program lock of a SQLite file as the start takes it: the lock file beside the file and
// the lock on the file itself, which every name of the file meets.
#include "store/instance_lock.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "store/pool.hpp"
#include "support/temp_folder.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

std::string url_of(const fs::path& file, std::string_view query = "") {
  return "sqlite://" + file.string() + std::string(query);
}

TEST(InstanceLockSqlite, MissingFileIsCreatedPrivateOnlyWhereSqliteMayCreateIt) {
  test::TempFolder dir;
  const fs::path created = dir.path() / "baru.db";
  auto taken = take_instance_lock(url_of(created, "?mode=rwc"));
  ASSERT_TRUE(taken) << taken.error().text;
  ASSERT_TRUE(fs::exists(created));
  EXPECT_EQ(fs::file_size(created), 0u);
  EXPECT_EQ(fs::status(created).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The empty file is an empty database.
  EXPECT_TRUE(connect_database(url_of(created, "?mode=rw")));

  // Without mode=rwc SQLite refuses a missing file with its own message: the lock leaves it so.
  const fs::path absent = dir.path() / "tidak-ada.db";
  EXPECT_TRUE(take_instance_lock(url_of(absent, "?mode=rw")));
  EXPECT_FALSE(fs::exists(absent));
}

TEST(InstanceLockSqlite, EveryNameOfTheFileMeetsTheLockAndTwoNamesAreRefused) {
  test::TempFolder dir;
  const fs::path file = dir.path() / "a" / "tavro.db";
  const fs::path linked = dir.path() / "b" / "tavro.db";
  fs::create_directories(file.parent_path());
  fs::create_directories(linked.parent_path());
  std::ofstream(file).flush();

  auto first = take_instance_lock(url_of(file, "?mode=rwc"));
  ASSERT_TRUE(first) << first.error().text;
  fs::create_hard_link(file, linked);
  // The lock files differ (each beside its own name); the file's own lock meets.
  EXPECT_NE(sqlite_lock_path(file.string()), sqlite_lock_path(linked.string()));
  auto beside = take_instance_lock(url_of(linked));
  ASSERT_FALSE(beside);
  EXPECT_EQ(beside.error().kind, LockRefusal::in_use);
  EXPECT_EQ(beside.error().text, kDatabaseInUseText);

  first->reset();
  for (const auto& name : {file, linked}) {
    SCOPED_TRACE(name.string());
    auto refused = take_instance_lock(url_of(name, "?mode=rwc"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, LockRefusal::linked);
    EXPECT_EQ(refused.error().text, database_linked_text(name.string()));
    EXPECT_NE(refused.error().text.find(name.string()), std::string::npos);
  }
  fs::remove(linked);
  EXPECT_TRUE(take_instance_lock(url_of(file)));
}

}  // namespace
}  // namespace tavro
