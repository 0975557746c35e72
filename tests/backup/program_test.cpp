// The backup and restore commands and the one-program-per-database rule, through the real
// program, on SQLite or on the PostgreSQL server named by DATABASE_URL.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/hex.hpp"
#include "records/json.hpp"
#include "store/items.hpp"
#include "store/pool.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"
#include "support/program_runner.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr std::string_view kInUse = "Basis data ini sedang dipakai oleh Tavro Meeting lain.";

const std::string kKeyA = std::string(63, '0') + "a";
const std::string kKeyB = std::string(63, '0') + "b";

Vault vault_of(const std::string& hex) { return vault_from_key(*hex_decode(hex)).value(); }

// Two programs share a database through one data folder (SQLite) or one DATABASE_URL.
class OneProgram : public ::testing::Test {
 protected:
  test::ProgramOptions options(std::vector<std::string> args, const test::TestDb& db,
                               const fs::path& data, const std::string& key) {
    test::ProgramOptions o;
    o.args = std::move(args);
    o.env["TAVRO_DATA_DIR"] = data.string();
    o.env["SECRET_KEY"] = key;
    if (db.is_postgres()) o.env["DATABASE_URL"] = db.url();
    return o;
  }

  // The first program on the SQLite file of its own data folder, whatever DATABASE_URL is set.
  test::ProgramOptions own_sqlite_file(const fs::path& data) {
    auto o = options({}, db_a_, data, kKeyA);
    o.env["DATABASE_URL"] = std::nullopt;
    return o;
  }

  static std::shared_ptr<Pool> open(const test::TestDb& db, const fs::path& data) {
    if (db.is_postgres()) return db.connect();
    fs::create_directories(data);
    return connect_database("sqlite://" + (data / "tavro.db").string() + "?mode=rwc").value();
  }

  // Runs a command to its end and gives its exit code; its output stays readable.
  static int finish(test::ProgramUnderTest& p) {
    return p.wait(std::chrono::seconds(60)).value_or(-1);
  }

  test::TestDb db_a_;
  test::TestDb db_b_;
  test::TempDir dir_;
};

TEST_F(OneProgram, SecondServerRefusesUntilTheFirstIsKilled) {
  const fs::path data = dir_.path() / "data";
  test::ProgramUnderTest first(options({}, db_a_, data, kKeyA));
  ASSERT_TRUE(first.wait_until_serving()) << first.err();

  // On PostgreSQL the database is shared, not the folder: the second has a folder of its own.
  const fs::path second_data = db_a_.is_postgres() ? dir_.path() / "second" : data;
  test::ProgramUnderTest second(options({}, db_a_, second_data, kKeyA));
  EXPECT_EQ(finish(second), 1);
  EXPECT_NE(second.err().find(kInUse), std::string::npos) << second.err();
  EXPECT_NE(second.err().find("Hentikan program tersebut lebih dulu"), std::string::npos);

  // A restore must not run beside the server either; a backup only reads and may.
  test::ProgramUnderTest restore(options({"restore", "missing.qxbk"}, db_a_, data, kKeyA));
  EXPECT_EQ(finish(restore), 1);
  EXPECT_NE(restore.err().find(kInUse), std::string::npos) << restore.err();
  test::ProgramUnderTest backup(
      options({"backup", "--out", "b.qxbk", "--password", "rahasia-kantor"}, db_a_, data, kKeyA));
  EXPECT_EQ(finish(backup), 0) << backup.err();
  EXPECT_TRUE(fs::exists(backup.work_dir() / "b.qxbk"));

  EXPECT_EQ(test::http_request(first.port(), "GET", "/api/health").status, 200);
  EXPECT_TRUE(first.running());

  first.stop(SIGKILL);
  test::ProgramUnderTest third(options({}, db_a_, data, kKeyA));
  EXPECT_TRUE(third.wait_until_serving()) << third.err();
  EXPECT_EQ(third.stop(SIGINT), 0);
}

// The SQLite lock belongs to the database file: a second program that names the same file by
// another path (a linked file, a linked folder, a detour through "..") is refused all the same.
TEST_F(OneProgram, SqliteFileIsLockedWhateverPathNamesIt) {
  if (db_a_.is_postgres()) GTEST_SKIP() << "a SQLite file";
  const fs::path data = dir_.path() / "data";
  test::ProgramUnderTest first(own_sqlite_file(data));
  ASSERT_TRUE(first.wait_until_serving()) << first.err();

  const fs::path linked_file = dir_.path() / "linked-file";
  fs::create_directories(linked_file);
  fs::create_symlink(data / "tavro.db", linked_file / "tavro.db");
  const fs::path linked_folder = dir_.path() / "linked-folder";
  fs::create_directory_symlink(data, linked_folder);

  const std::vector<fs::path> others = {
      linked_file / "tavro.db",
      linked_folder / "tavro.db",
      dir_.path() / "linked-file" / ".." / "data" / "tavro.db",
  };
  for (const auto& path : others) {
    SCOPED_TRACE(path.string());
    auto o = options({}, db_a_, dir_.path() / "second", kKeyA);
    o.env["DATABASE_URL"] = "sqlite://" + path.string() + "?mode=rwc";
    test::ProgramUnderTest second(o);
    EXPECT_EQ(finish(second), 1);
    EXPECT_NE(second.err().find(kInUse), std::string::npos) << second.err();
  }
  EXPECT_EQ(test::http_request(first.port(), "GET", "/api/health").status, 200);
  EXPECT_EQ(first.stop(SIGINT), 0);
}

// A hard link is another name of the file itself, which SQLite would give a write-ahead log of
// its own: a second program reaching the served file through it is refused before it opens it.
TEST_F(OneProgram, SqliteFileIsLockedThroughAHardLinkToo) {
  if (db_a_.is_postgres()) GTEST_SKIP() << "a SQLite file";
  const fs::path data = dir_.path() / "data";
  test::ProgramUnderTest first(own_sqlite_file(data));
  ASSERT_TRUE(first.wait_until_serving()) << first.err();

  const fs::path linked = dir_.path() / "linked-name" / "tavro.db";
  fs::create_directories(linked.parent_path());
  fs::create_hard_link(data / "tavro.db", linked);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"restore", "missing.qxbk"}}) {
    SCOPED_TRACE(args.empty() ? "serve" : args.front());
    auto o = options(args, db_a_, dir_.path() / "second", kKeyA);
    o.env["DATABASE_URL"] = "sqlite://" + linked.string();
    test::ProgramUnderTest second(o);
    EXPECT_EQ(finish(second), 1);
    EXPECT_NE(second.err().find(kInUse), std::string::npos) << second.err();
  }
  // Nothing of the second program reached the file: no log of its own under the other name.
  for (const char* suffix : {"-wal", "-shm"}) {
    EXPECT_FALSE(fs::exists(fs::path(linked.string() + suffix))) << suffix;
  }
  EXPECT_EQ(test::http_request(first.port(), "GET", "/api/health").status, 200);
  EXPECT_EQ(first.stop(SIGINT), 0);
}

// A database file with two names is refused at start by every command that takes the lock,
// whichever name it is given, and left as it is; with one name again it serves.
TEST_F(OneProgram, SqliteFileWithTwoNamesIsRefusedAndLeftAlone) {
  if (db_a_.is_postgres()) GTEST_SKIP() << "a SQLite file";
  const fs::path data = dir_.path() / "data";
  const fs::path file = data / "tavro.db";
  {
    auto pool = open(db_a_, data);
    ASSERT_TRUE(check_database_mode(*pool, "live").has_value());
  }
  const fs::path linked = dir_.path() / "linked-name" / "tavro.db";
  fs::create_directories(linked.parent_path());
  fs::create_hard_link(file, linked);
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes(file);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(fs::exists(data / "tavro.db-wal"));

  const struct {
    std::vector<std::string> args;
    std::optional<std::string> url;
  } cases[] = {
      {{}, std::nullopt},
      {{}, "sqlite://" + linked.string()},
      {{"restore", "missing.qxbk"}, std::nullopt},
      {{"restore", "missing.qxbk"}, "sqlite://" + linked.string() + "?mode=rwc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.args.empty() ? "serve " : "restore ") + c.url.value_or("data folder"));
    auto o = options(c.args, db_a_, data, kKeyA);
    o.env["DATABASE_URL"] = c.url;
    test::ProgramUnderTest p(o);
    EXPECT_EQ(finish(p), 1);
    EXPECT_NE(p.err().find("tavro.db punya lebih dari satu nama (hard link)"), std::string::npos)
        << p.err();
    EXPECT_NE(p.err().find("catatan tulis (berkas -wal) sendiri"), std::string::npos);
    EXPECT_EQ(p.err().find(kInUse), std::string::npos);
  }
  for (const auto& name : {file, linked}) {
    SCOPED_TRACE(name.string());
    EXPECT_TRUE(bytes(name) == before) << "the file changed";
    for (const char* suffix : {"-wal", "-shm"}) {
      EXPECT_FALSE(fs::exists(fs::path(name.string() + suffix))) << suffix;
    }
  }

  fs::remove(linked);
  test::ProgramUnderTest serving(own_sqlite_file(data));
  EXPECT_TRUE(serving.wait_until_serving()) << serving.err();
  EXPECT_EQ(serving.stop(SIGINT), 0);
}

TEST_F(OneProgram, BackupMovesToAnotherInstallationWithAnotherKey) {
  const fs::path data_a = dir_.path() / "a";
  const fs::path data_b = dir_.path() / "b";
  {
    auto pool = open(db_a_, data_a);
    ASSERT_TRUE(check_database_mode(*pool, "live").has_value());
    auto tx = begin_write(*pool);
    ASSERT_TRUE(tx.has_value());
    const Vault a = vault_of(kKeyA);
    ASSERT_TRUE(put_item_text(*tx, "setting", "smtp",
                              dump_json(nlohmann::json{{"password", seal_secret(a, "smtp-pw")}}))
                    .has_value());
    ASSERT_TRUE(put_item_text(*tx, "meeting", "m1", R"({"topic":"Rapat"})").has_value());
    ASSERT_TRUE(put_item_text(*tx, "login", "s1", "{}").has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  // Refusals first: no file is written.
  test::ProgramUnderTest no_out(options({"backup"}, db_a_, data_a, kKeyA));
  EXPECT_EQ(finish(no_out), 1);
  EXPECT_NE(no_out.err().find("Isi --out BERKAS.qxbk"), std::string::npos);
  test::ProgramUnderTest short_pw(
      options({"backup", "--out", "b.qxbk", "--password", "1234567"}, db_a_, data_a, kKeyA));
  EXPECT_EQ(finish(short_pw), 1);
  EXPECT_NE(short_pw.err().find("Kata sandi cadangan minimal 8 karakter"), std::string::npos);
  EXPECT_FALSE(fs::exists(short_pw.work_dir() / "b.qxbk"));

  // The password from standard input keeps it off the command line.
  auto backup_options =
      options({"backup", "--out", "b.qxbk", "--password", "-"}, db_a_, data_a, kKeyA);
  test::ProgramUnderTest backup(backup_options, "rahasia kantor\n");
  ASSERT_EQ(finish(backup), 0) << backup.err();
  EXPECT_EQ(backup.out(), "Cadangan tersimpan di b.qxbk\n");
  const fs::path file = dir_.path() / "b.qxbk";
  fs::copy_file(backup.work_dir() / "b.qxbk", file);

  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  fs::path junk = dir_.path() / "junk.qxbk";
  std::ofstream(junk) << "bukan cadangan sama sekali, hanya teks biasa yang panjang";
  const std::vector<Refusal> refusals = {
      {{"restore"}, "Sebutkan berkas cadangan"},
      {{"restore", file.string()}, "Kata sandi salah atau berkas cadangan rusak"},
      {{"restore", file.string(), "--password", "salah sekali"},
       "Kata sandi salah atau berkas cadangan rusak"},
      {{"restore", junk.string(), "--password", "rahasia kantor"},
       "Berkas ini bukan cadangan Tavro Meeting"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.message);
    test::ProgramUnderTest p(options(r.args, db_b_, data_b, kKeyB));
    EXPECT_EQ(finish(p), 1);
    EXPECT_NE(p.err().find(r.message), std::string::npos) << p.err();
  }

  test::ProgramUnderTest restore(
      options({"restore", file.string(), "--password", "rahasia kantor"}, db_b_, data_b, kKeyB));
  ASSERT_EQ(finish(restore), 0) << restore.err();
  EXPECT_EQ(restore.out(), "Pemulihan selesai: 2 data\n");

  auto pool = open(db_b_, data_b);
  auto smtp = get_json_item(*pool, "setting", "smtp");
  ASSERT_TRUE(smtp.has_value());
  EXPECT_EQ(open_secret(vault_of(kKeyB), (*smtp)["password"].get<std::string>()).value(),
            "smtp-pw");
  EXPECT_EQ(pool->run("SELECT id FROM items WHERE kind='login'")->rows.size(), 0u);
  auto audit = pool->run("SELECT body FROM items WHERE kind='audit'");
  ASSERT_TRUE(audit.has_value());
  ASSERT_EQ(audit->rows.size(), 1u);
  auto entry = parse_json(audit->rows[0].text(0).value()).value();
  EXPECT_EQ(entry["action"], "Cadangan dipulihkan");
  EXPECT_EQ(entry["actor"], "Operator internal (belum terverifikasi)");
}

}  // namespace
}  // namespace tavro::test
