#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.hpp"
#include "store/pool.hpp"

namespace tavro::test {

// A fresh, empty database for one test: a temporary SQLite file, or, when DATABASE_URL names a
// PostgreSQL server, a new database on that server. Both are removed again on destruction.
class TestDb {
 public:
  TestDb();
  ~TestDb();
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  bool is_postgres() const { return !admin_url_.empty(); }
  const std::string& url() const { return url_; }
  const std::filesystem::path& dir() const { return dir_; }

  // A new pool with the schema applied. Tests may open several on the same database.
  std::shared_ptr<Pool> connect(
      Clock clock = {}, ItemChangeTracking item_changes = ItemChangeTracking::recorded) const;

 private:
  std::filesystem::path dir_;
  std::string url_;
  std::string admin_url_;
  std::string db_name_;
};

// A temporary folder removed on destruction: under the system's temporary folder, or under
// `parent`.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavro::test
