// The update check against a local manifest stand-in, and the report around its status.
#include <gtest/gtest.h>

#include "app/update.hpp"
#include "app/update_routes.hpp"
#include "http/response.hpp"
#include "org/service_settings.hpp"
#include "platform/platform_text.hpp"
#include "records/json.hpp"
#include "store/pool.hpp"
#include "support/fake_http_server.hpp"
#include "support/route_call.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

class UpdateCheck : public ::testing::Test {
 protected:
  UpdateCheck() {
    state_.clock = Clock([] { return std::int64_t{1767571200}; });
    state_.pool = db_.connect(state_.clock);
    state_.update_manifest_url = manifest_.base_url() + "/manifest.json";
  }

  Status check_with(Response answer) {
    manifest_.once("GET", "/manifest.json", std::move(answer));
    auto status = check_for_update(state_);
    EXPECT_TRUE(status.has_value());
    auto stored = get_update_status(*state_.pool, "update");
    EXPECT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, *status);
    return *status;
  }

  static std::string platform() { return std::string(kPlatformText); }

  test::TestDb db_;
  test::FakeHttpServer manifest_;
  AppState state_;
};

TEST_F(UpdateCheck, EveryManifestCaseIsStored) {
  // A newer release, read in full.
  const std::string notes = std::string(1999, 'a') + "éé";
  nlohmann::json manifest = {
      {"version", "v1.1.0-beta.2"},
      {"notes", notes},
      {"url", "https://rilis.example/1.1.0"},
      {"downloads",
       {{platform(),
         {{"url", "https://rilis.example/b"}, {"sha256", "ab"}, {"binary_sha256", "CD"}}},
        {"other-os", {{"url", "x"}}}}}};
  Status s = check_with(json_response(200, dump_json(manifest)));
  EXPECT_EQ(s.checked_at, 1767571200);
  EXPECT_EQ(s.latest, "v1.1.0-beta.2");
  EXPECT_TRUE(s.newer);
  EXPECT_EQ(s.notes, std::string(1999, 'a') + "é");
  EXPECT_EQ(s.release_url, "https://rilis.example/1.1.0");
  EXPECT_EQ(s.download_url, "https://rilis.example/b");
  EXPECT_EQ(s.sha256, "ab");
  EXPECT_EQ(s.binary_sha256, "CD");
  EXPECT_EQ(s.error, "");
  auto sent = manifest_.requests().back();
  EXPECT_EQ(sent.headers.first("user-agent").value_or(""),
            "TavroMeeting/1.0.0 (" + platform() + ")");

  struct Case {
    std::string name;
    Response answer;
    std::string latest;
    bool newer;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"same version", json_response(200, R"({"version":"1.0.0"})"), "1.0.0", false, ""},
      {"older", json_response(200, R"({"version":"0.9.9"})"), "0.9.9", false, ""},
      {"no numbers", text_response(200, R"({"version":"abc"})"), "abc", false, ""},
      {"404", empty_response(404), "", false, "Server pembaruan menjawab 404"},
      {"503", text_response(503, "sibuk"), "", false, "Server pembaruan menjawab 503"},
      {"not JSON", text_response(200, "<html>"), "", false, "Manifest pembaruan tidak valid"},
      {"version not text", json_response(200, R"({"version":1.1})"), "", false,
       "Manifest pembaruan tidak memuat versi"},
      {"not an object", json_response(200, "[1]"), "", false,
       "Manifest pembaruan tidak memuat versi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status st = check_with(c.answer);
    EXPECT_EQ(st.latest, c.latest);
    EXPECT_EQ(st.newer, c.newer);
    EXPECT_EQ(st.error, c.error);
    EXPECT_EQ(st.notes, "");  // nothing carried over from the earlier check
  }

  state_.update_manifest_url = "http://127.0.0.1:1/manifest.json";
  auto unreachable = check_for_update(state_);
  ASSERT_TRUE(unreachable.has_value());
  EXPECT_EQ(unreachable->error, "Server pembaruan tidak dapat dijangkau");
  EXPECT_EQ(get_update_status(*state_.pool, "update")->error,
            "Server pembaruan tidak dapat dijangkau");
}

TEST(UpdateVersions, NumbersOfVersionTexts) {
  using V = std::optional<std::array<std::uint64_t, 3>>;
  const std::vector<std::pair<std::string, V>> cases = {
      {"1.0.1", V{{1, 0, 1}}},
      {"v1.1.0-beta.2", V{{1, 1, 0}}},
      {"1.0.0+7", V{{1, 0, 0}}},
      {"2", V{{2, 0, 0}}},
      {"1.1", V{{1, 1, 0}}},
      {"1.0.0.9", V{{1, 0, 0}}},
      {"V1.1.0", std::nullopt},
      {"abc", std::nullopt},
      {" vv3.x.2 ", V{{3, 0, 2}}},
      {"", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parse_version_numbers(text), expected) << text;
}

TEST(UpdateReport, IntegrityVerdict) {
  const std::string mine(64, 'a');
  struct Case {
    std::string latest;
    std::string binary;
    std::string running;
    std::string verdict;
  };
  const std::vector<Case> cases = {
      {"1.0.0", std::string(64, 'A'), mine, "match"},
      {"v1.0.0", std::string(64, 'A'), mine, "unknown"},
      {"1.0.0", std::string(64, 'b'), mine, "mismatch"},
      {"1.0.0", "", mine, "unknown"},
      {"1.0.0", mine, "", "unknown"},
  };
  for (const auto& c : cases) {
    Status s;
    s.latest = c.latest;
    s.binary_sha256 = c.binary;
    auto report = update_status_report(s, c.running);
    EXPECT_EQ(report["integrity"], c.verdict) << c.latest << " " << c.binary;
    EXPECT_EQ(report["version"], "1.0.0");
    EXPECT_EQ(report["target"], std::string(kPlatformText));
    EXPECT_EQ(report["binary_sha256"], c.running);
  }
}

TEST_F(UpdateCheck, RoutesAnswerTheReport) {
  Router router;
  register_update_routes(router, state_);
  router.set_guard(Guard::session_admin, [](Request&, Guard) { return std::optional<Response>{}; });
  auto fresh = test::route_call(router, "GET", "/api/update");
  ASSERT_EQ(fresh.status, 200);
  auto report = parse_json(fresh.body).value();
  EXPECT_EQ(report["status"]["checked_at"], 0);
  EXPECT_EQ(report["status"]["error"], "");

  manifest_.once("GET", "/manifest.json", json_response(200, R"({"version":"2.0.0"})"));
  auto checked = test::route_call(router, "POST", "/api/update/check");
  ASSERT_EQ(checked.status, 200);
  EXPECT_EQ(parse_json(checked.body).value()["status"]["latest"], "2.0.0");
  EXPECT_EQ(
      parse_json(test::route_call(router, "GET", "/api/update").body).value()["status"]["newer"],
      true);
}

}  // namespace
}  // namespace tavro::test
