// The platform layer as the program uses it; these run on Linux and, cross-built, on Windows.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/environment.hpp"
#include "platform/file_lock.hpp"
#include "platform/ip_text.hpp"
#include "platform/path_text.hpp"
#include "platform/private_files.hpp"
#include "platform/program_path.hpp"
#include "platform/random.hpp"
#include "platform/terminal.hpp"
#include "platform/whole_file.hpp"
#include "platform_folder.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Folder and file names with letters beyond ASCII, as an office's data folder may have them.
const std::vector<std::string> kNames{"Ruang Rapat",
                                      "Kantor Pusat \xC3\x9C"
                                      "bersicht",
                                      "\xE4\xBC\x9A\xE8\xAD\xB0\xE5\xAE\xA4",
                                      "Ca\xC3\xB1"
                                      "ada \xF0\x9F\x93\x85"};

// Copies the bytes one for one into a string so read results compare directly with text; nothing
// is decoded.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Each name serves as a folder name, a file name and file content, and is checked by reading back,
// by listing and through the resolved path.
TEST(PlatformFiles, NamesBeyondAsciiRoundTripThroughTheFileSystem) {
  test::PlatformFolder root;
  for (const auto& name : kNames) {
    SCOPED_TRACE(name);
    const fs::path folder = root.path() / path_from_text(name);
    fs::create_directories(folder / "data");
    // Converting text to a path and back must give the same bytes.
    EXPECT_EQ(path_text(path_from_text(name)), name);

    const std::string content = "isi " + name;
    const fs::path file = folder / "data" / path_from_text(name + ".txt");
    // write_file_atomically returns an optional error, so nullopt means success; the read below
    // reports the same way through its error field.
    ASSERT_EQ(
        write_file_atomically(file, std::vector<std::uint8_t>(content.begin(), content.end())),
        std::nullopt);
    auto read = read_whole_file(file);
    ASSERT_EQ(read.error, std::nullopt);
    EXPECT_EQ(text_of(read.bytes), content);

    // The system lists the name it stored, which reads back as the same text.
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(folder / "data"))
      listed.push_back(path_text(entry.path().filename()));
    EXPECT_EQ(listed, std::vector<std::string>{name + ".txt"});

    // final_path resolves the folder through the file system; whatever prefix the temporary folder
    // resolves to, the name must still appear in the result.
    auto canonical = final_path(folder / "data");
    ASSERT_TRUE(canonical.has_value());
    EXPECT_NE(path_text(*canonical).find(name), std::string::npos) << path_text(*canonical);
  }
}

// A long first file followed by a three-byte one: the second write must replace the whole content,
// not overwrite only its start.
TEST(PlatformFiles, AtomicWriteReplacesWholeAndReadReportsMissingFiles) {
  test::PlatformFolder root;
  const fs::path file = root.path() / "berkas.bin";
  // 100000 bytes of value 7, so any tail left after the second write would show in the comparison.
  const std::vector<std::uint8_t> first(100000, 7);
  const std::vector<std::uint8_t> second{1, 2, 3};
  ASSERT_EQ(write_file_atomically(file, first), std::nullopt);
  ASSERT_EQ(write_file_atomically(file, second), std::nullopt);
  EXPECT_EQ(read_whole_file(file).bytes, second);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);

  // A missing file is reported through a non-empty error text, not by an empty byte list alone.
  auto missing = read_whole_file(root.path() / "tidak-ada");
  ASSERT_TRUE(missing.error.has_value());
  EXPECT_FALSE(missing.error->empty());
  // Writing into a folder that does not exist fails instead of creating the folder.
  EXPECT_TRUE(write_file_atomically(root.path() / "tidak-ada" / "x", second).has_value());
}

// Each variable must be unset before it is set, so a name already present in the environment fails
// the first check; nothing is removed afterwards.
TEST(PlatformEnvironment, ValuesBeyondAsciiAndEmptyValuesStaySet) {
  const struct {
    const char* name;
    std::string value;
  } cases[] = {{"TAVRO_UJI_TEKS", "C:\\Users\\Jos\xC3\xA9\\Kantor \xE4\xBC\x9A"},
               {"TAVRO_UJI_KOSONG", ""},
               {"TAVRO_UJI_BIASA", "0.0.0.0:8080"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(environment_value(c.name), std::nullopt);
    set_environment_value(c.name, c.value);
    // For the empty case this proves an empty value reads back as an empty string, not as unset.
    EXPECT_EQ(environment_value(c.name), c.value);
  }
  // Setting a variable again replaces its value.
  set_environment_value("TAVRO_UJI_TEKS", "baru");
  EXPECT_EQ(environment_value("TAVRO_UJI_TEKS"), "baru");
}

// All three attempts come from one process, so the second must be refused while the first result
// still holds its lock.
TEST(PlatformFileLock, OneHolderAtATimeAndTheLockEndsWithItsHolder) {
  test::PlatformFolder root;
  const fs::path file = root.path() / path_from_text(kNames[2] + ".lock");
  auto first = lock_file(file);
  ASSERT_TRUE(first.lock) << first.error;
  // Locking creates the lock file when it is absent.
  EXPECT_TRUE(fs::exists(file));

  auto second = lock_file(file);
  EXPECT_FALSE(second.lock);
  // held_elsewhere with an empty error tells a busy lock apart from a failure to open the file.
  EXPECT_TRUE(second.held_elsewhere);
  EXPECT_EQ(second.error, "");

  // Resetting the handle releases the lock, so the next attempt succeeds.
  first.lock.reset();
  auto third = lock_file(file);
  EXPECT_TRUE(third.lock) << third.error;

  // A path whose folder is absent gives neither a lock nor held_elsewhere, only an error text.
  auto unreachable = lock_file(root.path() / "tidak-ada" / "x.lock");
  EXPECT_FALSE(unreachable.lock);
  EXPECT_FALSE(unreachable.held_elsewhere);
  EXPECT_FALSE(unreachable.error.empty());
}

// SQLite on a file, through the C interface: each statement's result code and the first column
// of its last row.
class SqliteFile {
 public:
  // rc_ keeps the open result for opened(); without SQLITE_OPEN_CREATE the file must already
  // exist, which create_private_file provides in the test.
  explicit SqliteFile(const fs::path& file) {
    rc_ = sqlite3_open_v2(path_text(file).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  }
  // sqlite3_close_v2 accepts a null handle, so this runs whether or not the open succeeded.
  ~SqliteFile() { sqlite3_close_v2(db_); }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;
  int opened() const { return rc_; }
  // Runs one statement to completion and gives the first column of its last row as text, an empty
  // string when no row came, or "error: " with SQLite's message when preparing or stepping fails.
  std::string run(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return std::string("error: ") + sqlite3_errmsg(db_);
    }
    std::string value;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      // A NULL column gives a null pointer, shown as an empty string.
      value = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    // Any end other than SQLITE_DONE, such as SQLITE_BUSY, replaces the value with the error text.
    if (rc != SQLITE_DONE) value = std::string("error: ") + sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// The lock on one byte belongs to the file, not to the name that opened it: a second name of the
// file (a hard link) meets it. SQLite opens and locks the same file itself and reads and writes
// on beside the lock, a writer and a reader at once.
TEST(PlatformFileLock, ByteLockMeetsEveryNameOfTheFileAndLeavesSqliteAlone) {
  // An offset of 2^60, far beyond the file's content, so the locked range is apart from anything
  // the database reads or writes.
  constexpr std::uint64_t kByte = std::uint64_t{1} << 60;
  test::PlatformFolder root;
  const fs::path file = root.path() / path_from_text(kNames[2] + ".db");
  // The second name sits in another folder, so a lock keyed on the folder or the name could not
  // meet it.
  const fs::path other = root.path() / path_from_text(kNames[3]) / "tavro.db";
  ASSERT_EQ(create_private_file(file), std::nullopt);
  fs::create_directories(other.parent_path());
  // Both paths now name one file, with a link count of two.
  fs::create_hard_link(file, other);

  auto first = lock_file_byte(file, kByte);
  ASSERT_TRUE(first.lock) << first.error;
  // links reports the file's link count, 2 after the hard link.
  EXPECT_EQ(first.links, 2u);
  // Both names are refused, including the path the first lock was taken through.
  for (const auto& name : {other, file}) {
    SCOPED_TRACE(path_text(name));
    auto second = lock_file_byte(name, kByte);
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.held_elsewhere);
    EXPECT_EQ(second.error, "");
  }
  // Only the one byte: another is free.
  EXPECT_TRUE(lock_file_byte(other, kByte + 1).lock);

  {
    // WAL mode lets the second connection read committed rows while the writer stays open, and the
    // checkpoint below writes them into the main file beside the byte lock.
    SqliteFile writer(file);
    ASSERT_EQ(writer.opened(), SQLITE_OK);
    EXPECT_EQ(writer.run("PRAGMA journal_mode=WAL"), "wal");
    EXPECT_EQ(writer.run("CREATE TABLE t(x)"), "");
    EXPECT_EQ(writer.run("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                         "WHERE x < 5000) INSERT INTO t SELECT x FROM n"),
              "");
    SqliteFile reader(file);
    ASSERT_EQ(reader.opened(), SQLITE_OK);
    // The sum of 1 to 5000 is 5000 * 5001 / 2 = 12502500, so every inserted row is visible to the
    // reader.
    EXPECT_EQ(reader.run("SELECT sum(x) FROM t"), "12502500");
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so its own locking is exercised while the
    // byte lock is held.
    EXPECT_EQ(writer.run("BEGIN IMMEDIATE"), "");
    EXPECT_EQ(writer.run("DELETE FROM t WHERE x > 10"), "");
    EXPECT_EQ(writer.run("COMMIT"), "");
    // The checkpoint's first column is its busy flag; 0 means it was not blocked.
    EXPECT_EQ(writer.run("PRAGMA wal_checkpoint(TRUNCATE)"), "0");
    // Rows 1 to 10 remain after deleting those above 10.
    EXPECT_EQ(reader.run("SELECT count(*) FROM t"), "10");
  }
  // Closing both connections leaves the byte lock in place.
  EXPECT_TRUE(lock_file_byte(other, kByte).held_elsewhere);

  // Releasing the first lock frees the byte for the other name.
  first.lock.reset();
  auto after = lock_file_byte(other, kByte);
  ASSERT_TRUE(after.lock) << after.error;
  after.lock.reset();
  // Removing one name leaves the remaining one with a link count of 1.
  fs::remove(file);
  EXPECT_EQ(lock_file_byte(other, kByte).links, 1u);

  // The file is never created.
  auto missing = lock_file_byte(root.path() / "tidak-ada.db", kByte);
  // Unlike lock_file, a missing file here is an error and is not created.
  EXPECT_FALSE(missing.lock);
  EXPECT_FALSE(missing.held_elsewhere);
  EXPECT_FALSE(missing.error.empty());
  EXPECT_FALSE(fs::exists(root.path() / "tidak-ada.db"));
}

// create_private_file makes an empty file and accepts an existing one untouched, while
// write_new_private_file refuses an existing file and keeps its content.
TEST(PlatformPrivateFiles, NewFilesAreCreatedOnceAndNeverOverwritten) {
  test::PlatformFolder root;
  const fs::path folder = root.path() / path_from_text(kNames[1]);
  fs::create_directories(folder);
  // The folder must exist before it is made private.
  ASSERT_EQ(make_folder_private(folder), std::nullopt);

  const fs::path db = folder / "tavro.db";
  ASSERT_EQ(create_private_file(db), std::nullopt);
  EXPECT_TRUE(fs::exists(db));
  EXPECT_EQ(fs::file_size(db), 0u);
  // One byte in the database lets the size check below show that the second create left it alone.
  ASSERT_EQ(write_file_atomically(db, std::vector<std::uint8_t>{9}), std::nullopt);
  // An existing file is no failure and is left as it is.
  EXPECT_EQ(create_private_file(db), std::nullopt);
  EXPECT_EQ(fs::file_size(db), 1u);

  const fs::path key = folder / "tavro-secret.key";
  ASSERT_EQ(write_new_private_file(key, "kunci-pertama\n"), std::nullopt);
  // The second write on the same name fails, and the first content stays.
  EXPECT_TRUE(write_new_private_file(key, "kunci-kedua\n").has_value());
  EXPECT_EQ(text_of(read_whole_file(key).bytes), "kunci-pertama\n");
  // Only the key is left: no temporary file beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(path_text(entry.path().filename()));
  std::sort(names.begin(), names.end());
  // Sorted because directory listing order is unspecified.
  EXPECT_EQ(names, (std::vector<std::string>{"tavro-secret.key", "tavro.db"}));

  // Creating inside an absent folder fails with an error.
  EXPECT_TRUE(create_private_file(root.path() / "tidak-ada" / "x").has_value());
}

// Each case states whether the text parses as IPv4 and as IPv6 and the text shown back; IPv6 comes
// out lower-case and compressed, so 0:0:0:0:0:0:0:1 becomes ::1, while brackets, short or
// out-of-range forms and names are refused.
TEST(PlatformIpText, StandardFormsAsTheSystemReadsThem) {
  const struct {
    std::string text;
    bool v4;
    bool v6;
    std::string shown;
  } cases[] = {
      {"127.0.0.1", true, false, "127.0.0.1"},
      {"192.168.1.20", true, false, "192.168.1.20"},
      {"1.2.3", false, false, ""},
      {"256.1.1.1", false, false, ""},
      {"localhost", false, false, ""},
      {"::1", false, true, "::1"},
      {"0:0:0:0:0:0:0:1", false, true, "::1"},
      {"FE80::0001", false, true, "fe80::1"},
      {"[::1]", false, false, ""},
      {"", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v4 = parse_ipv4(c.text);
    auto v6 = parse_ipv6(c.text);
    EXPECT_EQ(v4.has_value(), c.v4);
    EXPECT_EQ(v6.has_value(), c.v6);
    if (v4) {
      EXPECT_EQ(ipv4_text(*v4), c.shown);
    }
    if (v6) {
      EXPECT_EQ(ipv6_text(*v6), c.shown);
    }
  }
}

// program_file_path reports failure through the error_code; the file found must begin with the
// test program's name.
TEST(PlatformProcess, ProgramPathRandomSourceAndRedirectedStreams) {
  std::error_code ec;
  const fs::path program = program_file_path(ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(fs::is_regular_file(program)) << path_text(program);
  EXPECT_TRUE(path_text(program.filename()).starts_with("test_platform")) << path_text(program);

  const auto a = random_bytes(32);
  const auto b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two draws of 32 bytes must differ and the first may not be all zeros, which a fixed or
  // unseeded source would give.
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::vector<std::uint8_t>(32, 0));

  // The test runner captures standard output: not a terminal, so no escape sequences either.
  EXPECT_FALSE(stdout_is_terminal());
  EXPECT_FALSE(enable_escape_sequences());
}

}  // namespace
}  // namespace tavro
