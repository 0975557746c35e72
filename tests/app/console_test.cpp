/*
 * Checks the console texts. The startup banner is compared with golden files in its colored and
 * plain forms, and the label row layout, the address shown for a bind IP and the LAN probe are
 * each checked. The shortening of data folder paths, the fatal screen and the decision to open a
 * browser are checked too. The banner and path tests pin HOME or USERPROFILE through ScopedEnv,
 * because a path under the home folder is shown with "~".
 */
#include <gtest/gtest.h>

#include "app/banner.hpp"
#include "app/console.hpp"
#include "app/data_dir_display.hpp"
#include "app/fatal_screen.hpp"
#include "app_test_util.hpp"

namespace tavro::test {
namespace {

// These fields are shared by every banner case; each case then sets only the flags it exercises.
BannerInfo base_info() {
  BannerInfo info;
  info.browser_url = "http://localhost:8080";
  info.version = "1.0.0";
  info.platform = "linux-x86_64";
  info.data_dir = "/srv/tavro/data";
  return info;
}

TEST(Banner, MatchesGoldenFiles) {
  test::ScopedEnv env;
  // HOME is pinned away from /srv so that the data folder never turns into a "~" path, whoever
  // runs the test.
  env.set("HOME", "/home/tidak-ada");
  struct Case {
    std::string golden;
    bool colors;
    BannerInfo info;
  };
  auto first_run = base_info();
  first_run.lan_url = "http://192.168.1.20:8080";
  first_run.data_dir_default = true;
  first_run.first_run = true;
  first_run.opens_browser = true;
  auto practice = base_info();
  practice.practice = true;
  practice.opens_browser = true;
  auto quiet = base_info();
  const std::vector<Case> cases = {
      {"banner_first_run_color.txt", true, first_run},
      {"banner_first_run_plain.txt", false, first_run},
      {"banner_practice_browser_color.txt", true, practice},
      {"banner_practice_browser_plain.txt", false, practice},
      {"banner_no_hint_plain.txt", false, quiet},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(print_startup_banner(c.info, c.colors), test::golden(c.golden)) << c.golden;
  }
}

TEST(Banner, RowPadsTheLabelInsideThePaint) {
  // The label is padded to 18 columns inside the dim escape, so the reset code comes after the
  // padding. "Platform" gets 10 spaces, while "Dari komputer lain" is already 18 characters and
  // gets none. The row is indented 5 spaces, with 2 more spaces before the value.
  EXPECT_EQ(banner_row("Platform", true, "x"), "     \x1b[2mPlatform          \x1b[0m  x\n");
  EXPECT_EQ(banner_row("Dari komputer lain", false, "y"), "     Dari komputer lain  y\n");
}

TEST(Banner, DisplayAddress) {
  const std::vector<std::tuple<std::string, std::uint16_t, std::string>> cases = {
      {"0.0.0.0", 8080, "localhost:8080"}, {"127.0.0.1", 9000, "localhost:9000"},
      {"127.8.9.10", 1, "localhost:1"},    {"::", 8080, "localhost:8080"},
      {"::1", 8080, "localhost:8080"},     {"192.168.1.20", 8080, "192.168.1.20:8080"},
      {"fe80::1", 443, "[fe80::1]:443"},
  };
  for (const auto& [ip, port, expected] : cases) {
    EXPECT_EQ(display_address(ip, port), expected) << ip;
  }
}

TEST(Banner, LanProbeOnlyForTheUnspecifiedAddress) {
  EXPECT_EQ(probe_lan_address("127.0.0.1"), std::nullopt);
  EXPECT_EQ(probe_lan_address("::1"), std::nullopt);
  EXPECT_EQ(probe_lan_address("192.168.1.20"), std::nullopt);
  // With a route the answer is a usable IPv4 address; without one, none. Either way never
  // loopback.
  auto lan = probe_lan_address("0.0.0.0");
  if (lan) {
    EXPECT_FALSE(lan->starts_with("127."));
    EXPECT_NE(*lan, "0.0.0.0");
  }
}

TEST(DataDirDisplay, TextTable) {
  // "/srv/layanan/" is 13 characters and "/data" is 5, so 54 - 18 = 36 letters make the total 54.
  // The shortening limit lets 54 characters through unchanged.
  const std::string d54 = "/srv/layanan/" + std::string(54 - 18, 'a') + "/data";  // 54 chars
  ASSERT_EQ(d54.size(), 54u);
  // A home folder is replaced by "~" with its own separator, and an empty or missing home changes
  // nothing. Repeated long-path prefixes are stripped down to "D:\data". A path that is too long
  // keeps its first piece, then an ellipsis, then its last two pieces: the /srv case has 71
  // characters and becomes 42.
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases = {
      {"C:\\Users\\user\\Kantor\\data", "C:\\Users\\user", "~\\Kantor\\data"},
      {"/home/user/Kantor/data", "/home/user", "~/Kantor/data"},
      {"/home/user/Kantor/data", "", "/home/user/Kantor/data"},
      {"/home/user/Kantor/data", std::nullopt, "/home/user/Kantor/data"},
      {"\\\\?\\\\\\?\\D:\\data", std::nullopt, "D:\\data"},
      {d54, std::nullopt, d54},
      {"D:\\Layanan Kantor Pusat\\Sistem Penjadwalan Rapat Bersama\\Instalasi Utama\\data",
       std::nullopt, "D:\\\u2026\\Instalasi Utama\\data"},
      {"/srv/" + std::string(30, 'b') + "/" + std::string(30, 'c') + "/data", std::nullopt,
       "/srv/\u2026/" + std::string(30, 'c') + "/data"},
      // Counted in characters, not bytes: 54 "é" fit.
      {[] {
         std::string s;
         for (int i = 0; i < 54; ++i) s += "\u00e9";
         return s;
       }(),
       std::nullopt,
       [] {
         std::string s;
         for (int i = 0; i < 54; ++i) s += "\u00e9";
         return s;
       }()},
      // A sibling folder that merely shares the home folder's first bytes is not shortened.
      {"/home/user2/data", std::string("/home/user"), "/home/user2/data"},
      {"/home/user/data", std::string("/home/user"), "~/data"},
      // Too long for both shorter forms: only the last piece stays.
      {"/" + std::string(20, 'r') + "/" + std::string(30, 'p') + "/" + std::string(30, 'l'),
       std::nullopt, "\u2026/" + std::string(30, 'l')},
  };
  for (const auto& [text, home, expected] : cases) {
    EXPECT_EQ(display_path_text(text, home), expected) << text;
  }
}

TEST(DataDirDisplay, UsesTheCanonicalPathAndHome) {
  test::TempDir root;
  std::filesystem::create_directories(root.path() / "x" / "data");
  test::ScopedEnv env;
  auto canonical_root = std::filesystem::canonical(root.path()).string();
  // HOME is given the canonical form of the temporary root, because the data path is made
  // canonical before it is compared with home. A "x/../x" step therefore disappears.
  env.set("HOME", canonical_root);
  EXPECT_EQ(display_data_dir(root.path() / "x" / ".." / "x" / "data"), "~/x/data");
  env.unset("HOME");
  // With HOME unset, USERPROFILE serves as the home folder.
  env.set("USERPROFILE", canonical_root);
  EXPECT_EQ(display_data_dir(root.path() / "x" / "data"), "~/x/data");
  // A folder that cannot be made canonical shows as given.
  EXPECT_EQ(display_data_dir("/tidak/ada/data"), "/tidak/ada/data");
}

TEST(FatalScreen, MatchesGoldenFiles) {
  // A CRLF and a plain LF both split the message into lines. An empty message still prints the
  // heading line.
  EXPECT_EQ(fatal_screen_text("satu\r\ndua\n", true), test::golden("fatal_two_lines_color.txt"));
  EXPECT_EQ(fatal_screen_text("satu\r\ndua\n", false), test::golden("fatal_two_lines_plain.txt"));
  EXPECT_EQ(fatal_screen_text("", false), "\n   \u2715 Tavro Meeting tidak dapat dijalankan\n\n\n");
}

TEST(Browser, DecisionFollowsOptionVariableAndTerminal) {
  test::ScopedEnv env;
  env.unset("TAVRO_NO_BROWSER");
  // A true argument turns the browser off whatever the environment holds. Setting TAVRO_NO_BROWSER
  // at all, even to an empty string, keeps it off as well.
  EXPECT_FALSE(should_open_browser(true));
  // Standard output is not a terminal under ctest.
  EXPECT_FALSE(should_open_browser(false));
  env.set("TAVRO_NO_BROWSER", "");
  EXPECT_FALSE(should_open_browser(false));
}

}  // namespace
}  // namespace tavro::test
