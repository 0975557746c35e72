/*
 * Tests the env-file reader and the data-folder resolver. ParsesTable feeds `parse_env_text` a
 * table of texts with the entries each must yield. The load test builds a folder tree holding
 * `.env` files and a data-folder file, then reads which values reached the process environment.
 * The DataDir test points TAVRO_DATA_DIR at a new, an empty and a file-blocked path.
 */
#include "app/env_file.hpp"

#include <gtest/gtest.h>

#include "app/data_dir.hpp"
#include "app_test_util.hpp"

namespace tavro::test {
namespace {

TEST(EnvFile, ParsesTable) {
  // Each pair is an input text and its expected entries in order. The last cases show a bad line
  // stopping the parse, so a bad first line yields nothing.
  const std::vector<std::pair<std::string, EnvEntries>> cases = {
      {"", {}},
      {"A=1\nB=2\n", {{"A", "1"}, {"B", "2"}}},
      {"# komentar\n\n  A=1  \r\nB=\n", {{"A", "1"}, {"B", ""}}},
      {"export A=1\nexport=2\n", {{"A", "1"}, {"export", "2"}}},
      {"A = spaced value # note\n", {{"A", "spaced value"}}},
      {"A=#not-a-comment\nB=x#y\n", {{"A", "#not-a-comment"}, {"B", "x#y"}}},
      {"A='lit $X \\n # x' # c\n", {{"A", "lit $X \\n # x"}}},
      {"A=\"a\\\"b\\\\c\\nd\"\n", {{"A", "a\"b\\c\nd"}}},
      {"A=\"two\nlines\"\nB=3", {{"A", "two\nlines"}, {"B", "3"}}},
      {"A.B_c9=ok\n", {{"A.B_c9", "ok"}}},
      // An unreadable line ends the file; the lines before it stay.
      {"A=1\nnot a line\nB=2\n", {{"A", "1"}}},
      {"A=1\nB=\"open\nC=3\n", {{"A", "1"}}},
      {"A='x' trailing\nB=2\n", {}},
      {"=1\nB=2\n", {}},
      {"A=\"bad \\q escape\"\n", {}},
  };
  for (const auto& [text, expected] : cases) {
    // Streaming the input text labels which case failed.
    EXPECT_EQ(parse_env_text(text), expected) << text;
  }
}

// Precedence: the starting environment, then the first .env upwards, then tavro-meeting.env.
TEST(EnvFile, LoadsInOrderWithoutOverriding) {
  test::TempDir root;
  auto work = root.path() / "a" / "b";
  auto data = root.path() / "data";
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(data);
  test::write_file(root.path() / ".env", "TVT_FAR=jauh\n");
  test::write_file(root.path() / "a" / ".env",
                   "TVT_SET=dotenv\nTVT_BOTH=dotenv\nTVT_DOT=1\nTVT_BAD=dotenv\n");
  test::write_file(data / "tavro-meeting.env",
                   "TVT_BOTH=datafile\nTVT_DATA=2\nTVT_SET=datafile\nbroken line\nTVT_LATE=x\n");

  test::ScopedEnv env;
  // Unset first, so values left in the shell that runs the tests cannot pass for the starting
  // environment.
  for (auto n : {"TVT_FAR", "TVT_BOTH", "TVT_DOT", "TVT_DATA", "TVT_LATE"}) env.unset(n);
  env.set("TVT_SET", "process");
  env.set("TVT_BAD", "\xff\xfe");  // not UTF-8: counts as absent and is replaced

  // The search starts in root/a/b, which has no `.env`, so it finds root/a/.env and stops there.
  // That is why root/.env and its TVT_FAR are never loaded.
  load_env_files_from(work, data);

  // A nullptr value means the variable must stay unset. TVT_BOTH keeps its `.env` value over the
  // data file's, and TVT_LATE sits after the data file's broken line, which ends that file.
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"TVT_SET", "process"}, {"TVT_BOTH", "dotenv"}, {"TVT_DOT", "1"},      {"TVT_BAD", "dotenv"},
      {"TVT_DATA", "2"},      {"TVT_FAR", nullptr},   {"TVT_LATE", nullptr},
  };
  for (const auto& [name, value] : expected) {
    const char* got = std::getenv(name);
    if (value == nullptr) {
      EXPECT_EQ(got, nullptr) << name;
    } else {
      // ASSERT rather than EXPECT, so EXPECT_STREQ is never handed a null pointer.
      ASSERT_NE(got, nullptr) << name;
      EXPECT_STREQ(got, value) << name;
    }
  }
}

TEST(DataDir, CreatesTheFolderOrGivesTheSystemText) {
  test::TempDir root;
  test::write_file(root.path() / "berkas", "x");
  test::ScopedEnv env;

  // None of x, y or data exist yet, so every missing level must be created.
  env.set("TAVRO_DATA_DIR", (root.path() / "x" / "y" / "data").string());
  auto made = resolve_data_dir();
  ASSERT_TRUE(made);
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "x" / "y" / "data"));

  // An empty value succeeds with an empty path and creates nothing.
  env.set("TAVRO_DATA_DIR", "");
  auto empty = resolve_data_dir();
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::filesystem::path());

  // A regular file already sits at the path itself.
  env.set("TAVRO_DATA_DIR", (root.path() / "berkas").string());
  auto on_file = resolve_data_dir();
  ASSERT_FALSE(on_file);
  EXPECT_EQ(on_file.error().message, "File exists");

  env.set("TAVRO_DATA_DIR", (root.path() / "berkas" / "data").string());
  auto under_file = resolve_data_dir();
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message, "Not a directory");
}

}  // namespace
}  // namespace tavro::test
