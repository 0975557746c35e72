// The environment rules of the application state.
#include <signal.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/config.hpp"
#include "app_test_util.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

// Every variable that read_state_settings is checked for here. Clean unsets them all so that
// values from the machine running the tests cannot change a case.
const char* const kKeys[] = {
    "APP_MODE",        "DATABASE_URL",       "TLS_CERT_FILE",       "TLS_KEY_FILE",
    "ZOOM_API_BASE",   "ZOOM_OAUTH_URL",     "ENABLE_HOST_ACTIONS", "COOKIE_SECURE",
    "PUBLIC_BASE_URL", "UPDATE_MANIFEST_URL"};

struct Clean {
  // The env member is built before this body runs, even though it is declared below, so the unsets
  // go through it.
  Clean() {
    for (auto k : kKeys) env.unset(k);
  }
  test::ScopedEnv env;
};

TEST(StateSettings, ModeIsExactlyDemoOrLive) {
  for (auto [value, mode] : std::vector<std::pair<const char*, AppMode>>{
           {"", AppMode::live}, {"live", AppMode::live}, {"demo", AppMode::demo}}) {
    Clean c;
    c.env.set("APP_MODE", value);
    auto s = read_state_settings("/d");
    ASSERT_TRUE(s) << value;
    EXPECT_EQ(s->mode, mode);
  }
  for (auto value : {"Demo", "LIVE", " demo"}) {
    Clean c;
    c.env.set("APP_MODE", value);
    auto s = read_state_settings("/d");
    ASSERT_FALSE(s) << value;
    EXPECT_EQ(s.error().message, "APP_MODE harus demo atau live");
  }
}

TEST(StateSettings, SecureCookieRules) {
  struct Case {
    std::map<std::string, std::string> env;
    bool secure;
  };
  for (const auto& c : std::vector<Case>{
           {{}, false},
           {{{"TLS_CERT_FILE", ""}, {"TLS_KEY_FILE", ""}, {"COOKIE_SECURE", "false"}}, true},
           {{{"TLS_CERT_FILE", "c.pem"}}, false},
           {{{"COOKIE_SECURE", "true"}}, true},
           {{{"COOKIE_SECURE", "TRUE"}}, false},
           {{{"COOKIE_SECURE", "TRUE"}, {"PUBLIC_BASE_URL", "https://x"}}, true},
           {{{"COOKIE_SECURE", "false"}, {"PUBLIC_BASE_URL", "https://x"}}, true},
           {{{"PUBLIC_BASE_URL", "HTTPS://x"}}, false},
           {{{"PUBLIC_BASE_URL", "http://x"}}, false},
       }) {
    Clean clean;
    for (auto& [k, v] : c.env) clean.env.set(k, v);
    auto s = read_state_settings("/d");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cookie_secure, c.secure) << ::testing::PrintToString(c.env);
    // tls follows whether TLS_KEY_FILE is set at all, even to an empty string, not what it holds.
    EXPECT_EQ(s->tls, c.env.contains("TLS_KEY_FILE"));
  }
}

TEST(StateSettings, UrlsAndFlags) {
  {
    Clean c;
    auto s = read_state_settings("/d");
    EXPECT_EQ(s->zoom_api_base, kDefaultZoomApiBase);
    EXPECT_EQ(s->zoom_oauth_url, kDefaultZoomOauthUrl);
    EXPECT_EQ(s->update_manifest_url, kDefaultUpdateManifestUrl);
    EXPECT_TRUE(s->host_actions);
  }
  {
    // Trailing slashes are cut from ZOOM_API_BASE, so "v2//" becomes "v2". An empty ZOOM_OAUTH_URL
    // stays empty, but an empty UPDATE_MANIFEST_URL falls back to the default. ENABLE_HOST_ACTIONS
    // turns off only for the exact word "false", so "False" leaves host actions on.
    Clean c;
    c.env.set("ZOOM_API_BASE", "http://127.0.0.1:9/v2//");
    c.env.set("ZOOM_OAUTH_URL", "");
    c.env.set("UPDATE_MANIFEST_URL", "");
    c.env.set("ENABLE_HOST_ACTIONS", "False");
    auto s = read_state_settings("/d");
    EXPECT_EQ(s->zoom_api_base, "http://127.0.0.1:9/v2");
    EXPECT_EQ(s->zoom_oauth_url, "");
    EXPECT_EQ(s->update_manifest_url, kDefaultUpdateManifestUrl);
    EXPECT_TRUE(s->host_actions);
  }
  {
    Clean c;
    c.env.set("ZOOM_API_BASE", "");
    c.env.set("ENABLE_HOST_ACTIONS", "false");
    auto s = read_state_settings("/d");
    EXPECT_EQ(s->zoom_api_base, "");
    EXPECT_FALSE(s->host_actions);
  }
}

TEST(StateBuild, ProgramCreatesDatabaseAndKeyAndRefusesABadMode) {
  {
    // This runs the real program on default settings. By the time it serves, the database and the
    // key file exist in its data folder, and a SIGINT ends it with code 0.
    test::ProgramUnderTest program;
    ASSERT_TRUE(program.wait_until_serving()) << program.err();
    EXPECT_TRUE(std::filesystem::exists(program.data_dir() / "tavro.db"));
    EXPECT_TRUE(std::filesystem::exists(program.data_dir() / "tavro-secret.key"));
    EXPECT_EQ(program.stop(SIGINT), 0);
  }
  // A bad mode is refused at start: the program exits with 1 and never serves.
  test::ProgramUnderTest bad(test::ProgramOptions{{}, {{"APP_MODE", "Demo"}}});
  EXPECT_EQ(bad.wait(), 1);
  EXPECT_NE(bad.err().find("APP_MODE harus demo atau live"), std::string::npos) << bad.err();
}

}  // namespace
}  // namespace tavro::test
