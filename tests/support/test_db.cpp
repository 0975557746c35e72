/*
 * Gives tests temp folders and a throwaway database. TestDb creates a fresh PostgreSQL database on
 * the server DATABASE_URL names when that is a postgres URL, and otherwise uses an SQLite file in
 * a new temp folder; connect opens a pool on the chosen URL, and the destructor drops the database
 * or removes the folder.
 */
#include "support/test_db.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

#include "core/hex.hpp"
#include "platform/random.hpp"
#include "store/postgres_connection.hpp"

namespace tavro::test {

namespace {

bool is_postgres_url(std::string_view url) {
  return url.starts_with("postgres://") || url.starts_with("postgresql://");
}

// Replaces the database name (the path after the host) of a PostgreSQL URL.
std::string with_database(const std::string& url, const std::string& name) {
  const auto scheme_end = url.find("://");
  const auto path = url.find('/', scheme_end + 3);
  const auto query = url.find('?', scheme_end + 3);
  std::string out = url.substr(0, path == std::string::npos ? query : path);
  out += "/" + name;
  if (query != std::string::npos) out += url.substr(query);
  return out;
}

void admin_run(const std::string& admin_url, const std::string& sql) {
  auto conn = open_postgres(admin_url, 30);
  if (!conn) throw std::runtime_error("test database server: " + conn.error().text);
  auto r = (*conn)->run(sql, {});
  if (!r) throw std::runtime_error("test database server: " + r.error().text);
}

}  // namespace

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  std::string templ = (parent / "tavro-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so templ holds the created path.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestDb::TestDb() {
  const char* env = std::getenv("DATABASE_URL");
  if (env != nullptr && is_postgres_url(env)) {
    admin_url_ = env;
    db_name_ = "tavro_test_" + hex_encode(random_bytes(8));
    // A linguistic default collation, as production servers usually have, so that any listing
    // that relies on the server's order instead of a bytewise one shows up in the tests.
    try {
      admin_run(admin_url_, "CREATE DATABASE " + db_name_ +
                                " TEMPLATE template0 LOCALE_PROVIDER icu ICU_LOCALE 'und'");
    } catch (const std::exception&) {
      // A server that rejects the ICU form gets a plain CREATE DATABASE.
      admin_run(admin_url_, "CREATE DATABASE " + db_name_);
    }
    url_ = with_database(admin_url_, db_name_);
    return;
  }
  std::string templ = (std::filesystem::temp_directory_path() / "tavro-db-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  // mode=rwc lets SQLite create the file on first open.
  url_ = "sqlite://" + (dir_ / "tavro.db").string() + "?mode=rwc";
}

TestDb::~TestDb() {
  if (is_postgres()) {
    try {
      // FORCE ends connections still open; a failure becomes a test failure instead of an
      // exception leaving the destructor.
      admin_run(admin_url_, "DROP DATABASE IF EXISTS " + db_name_ + " WITH (FORCE)");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::shared_ptr<Pool> TestDb::connect(Clock clock, ItemChangeTracking item_changes) const {
  auto pool = connect_database(url_, std::move(clock), item_changes);
  if (!pool) throw std::runtime_error("test database: " + pool.error().text);
  return *pool;
}

}  // namespace tavro::test
