/*
 * Checks parse_cli_args against tables of argument lists: an accepted list must equal an expected
 * CliArgs, and a refused one must carry an exact error message. The parse also writes --bind and
 * --data-dir into the process environment, so the parse tests hold a ScopedEnv while they run. The
 * help text is compared with a golden file after a newline is appended to it.
 */
#include "app/cli.hpp"

#include <gtest/gtest.h>

#include "app_test_util.hpp"

namespace tavro::test {
namespace {

// As the rows show, the expected value lists the command, the leftover positional words, the --out
// value, the --password value and the no-browser flag, in that order.
struct CliCase {
  std::vector<std::string> args;
  CliArgs expected;
};

TEST(CommandLine, ParsesTable) {
  test::ScopedEnv env;
  // With no command word the command defaults to serve, and a repeated option keeps its last
  // value: "--out 1 --out 2" gives serve with out "2". A help or version flag replaces the
  // command, and a later flag beats an earlier one: "-h -V" gives version. An empty first word is
  // accepted as the command "".
  const std::vector<CliCase> cases = {
      {{}, {}},
      {{"backup", "--out", "a.qxbk", "--password", "rahasia"},
       {"backup", {}, "a.qxbk", "rahasia", false}},
      // An option first uses up the command position: "serve" becomes a positional.
      {{"--no-browser", "serve"}, {"serve", {"serve"}, std::nullopt, std::nullopt, true}},
      // A command given first takes no second one; a plain word after an option is a file.
      {{"serve", "backup"}, {"serve", {"backup"}, std::nullopt, std::nullopt, false}},
      {{"--no-browser", "tavro.qxbk"}, {"serve", {"tavro.qxbk"}, std::nullopt, std::nullopt, true}},
      // Values beginning with "-" are values.
      {{"backup", "--out", "-", "--password", "--x"}, {"backup", {}, "-", "--x", false}},
      {{"backup", "--help"}, {"help", {}, std::nullopt, std::nullopt, false}},
      {{"version", "-h"}, {"help", {}, std::nullopt, std::nullopt, false}},
      {{"-h", "-V"}, {"version", {}, std::nullopt, std::nullopt, false}},
      {{"--version"}, {"version", {}, std::nullopt, std::nullopt, false}},
      {{""}, {"", {}, std::nullopt, std::nullopt, false}},
      {{"restore", "a.qxbk", "b.qxbk"}, {"restore", {"a.qxbk", "b.qxbk"}, {}, {}, false}},
      {{"--out", "1", "--out", "2"}, {"serve", {}, "2", std::nullopt, false}},
      {{"verify"}, {"verify", {}, std::nullopt, std::nullopt, false}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_cli_args(c.args);
    // ASSERT rather than EXPECT ends the loop at the first refusal, because dereferencing a
    // refused result below would be invalid.
    ASSERT_TRUE(parsed) << ::testing::PrintToString(c.args);
    EXPECT_EQ(*parsed, c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, RefusesWithExactMessages) {
  test::ScopedEnv env;
  // An option left without a value at the end gives "<option> butuh nilai". An attached "=value",
  // a lone "-" and combined short flags such as "-hV" are all unknown options. A command word that
  // follows an option is refused by name rather than being read as a file.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bind"}, "--bind butuh nilai"},
      {{"backup", "--out"}, "--out butuh nilai"},
      {{"--data-dir"}, "--data-dir butuh nilai"},
      {{"restore", "x", "--password"}, "--password butuh nilai"},
      {{"--bind=0.0.0.0:80"},
       "Opsi tidak dikenal: --bind=0.0.0.0:80\nJalankan tavro-meeting --help untuk melihat opsi "
       "yang tersedia."},
      {{"serve", "-x"},
       "Opsi tidak dikenal: -x\nJalankan tavro-meeting --help untuk melihat opsi yang tersedia."},
      {{"-"},
       "Opsi tidak dikenal: -\nJalankan tavro-meeting --help untuk melihat opsi yang tersedia."},
      {{"-hV"},
       "Opsi tidak dikenal: -hV\nJalankan tavro-meeting --help untuk melihat opsi yang tersedia."},
      // A command word after an option would otherwise leave the default, serve.
      {{"--data-dir", "d", "backup", "--out", "x", "--password", "y"},
       "Perintah backup harus ditulis paling depan, sebelum opsi: tavro-meeting backup [opsi "
       "...]\nJalankan tavro-meeting --help untuk melihat cara pemakaian."},
      {{"--no-browser", "restore", "a.qxbk"},
       "Perintah restore harus ditulis paling depan, sebelum opsi: tavro-meeting restore [opsi "
       "...]\nJalankan tavro-meeting --help untuk melihat cara pemakaian."},
      {{"--bind", "127.0.0.1:9000", "version"},
       "Perintah version harus ditulis paling depan, sebelum opsi: tavro-meeting version [opsi "
       "...]\nJalankan tavro-meeting --help untuk melihat cara pemakaian."},
  };
  for (const auto& [args, message] : cases) {
    auto parsed = parse_cli_args(args);
    ASSERT_FALSE(parsed) << ::testing::PrintToString(args);
    EXPECT_EQ(parsed.error().message, message);
  }
}

// The environment is the output here. BIND_ADDR starts out set so that the test can see it
// overwritten, and TAVRO_DATA_DIR starts out unset so that the test can see it created. Each
// option appears twice, and only the second value is left behind.
TEST(CommandLine, BindAndDataDirWriteTheEnvironmentLastValueWins) {
  test::ScopedEnv env;
  env.set("BIND_ADDR", "1.1.1.1:1");
  env.unset("TAVRO_DATA_DIR");
  std::vector<std::string> args{"--bind", "127.0.0.1:9000", "--data-dir",    "a", "--data-dir",
                                "b",      "--bind",         "127.0.0.1:9001"};
  ASSERT_TRUE(parse_cli_args(args));
  EXPECT_STREQ(std::getenv("BIND_ADDR"), "127.0.0.1:9001");
  EXPECT_STREQ(std::getenv("TAVRO_DATA_DIR"), "b");
}

TEST(CommandLine, HelpTextMatchesGolden) {
  EXPECT_EQ(std::string(help_text()) + "\n", test::golden("help.txt"));
}

}  // namespace
}  // namespace tavro::test
