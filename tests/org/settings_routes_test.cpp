/*
 * Sets the public webhook base URL through PATCH /api/settings and reads it back from
 * /api/bootstrap. It covers trimming, the URL shapes that are refused, and the length bound. It
 * also covers falling back to the PUBLIC_BASE_URL environment variable once the stored value is
 * cleared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bootstrap/bootstrap_routes.hpp"
#include "org/settings_routes.hpp"
#include "store/items.hpp"
#include "support/route_fixture.hpp"

namespace tavro::test {
namespace {

// The stored address is read back as the bootstrap document carries it.
class SettingsRoutes : public RouteFixture {
 protected:
  SettingsRoutes() {
    register_settings_routes(router_, state_);
    register_bootstrap_routes(router_, state_);
    router_.check_guards();
  }
};

TEST_F(SettingsRoutes, PublicBaseUrlSetting) {
  // Unset first, so the bootstrap reports the stored value and not the environment.
  unsetenv("PUBLIC_BASE_URL");
  auto r =
      call("PATCH", "/api/settings", R"({"public_base_url":"  https://rapat.kantor.id/zoom// "})");
  ASSERT_EQ(r.status, 200) << r.body;
  // Surrounding spaces and trailing slashes are removed before the value is stored and echoed.
  EXPECT_EQ(r.body, R"({"public_base_url":"https://rapat.kantor.id/zoom"})");
  EXPECT_EQ(body_of(call("GET", "/api/bootstrap"))["webhook_base"], "https://rapat.kantor.id/zoom");
  // Each of these is refused with 400: no host, an uppercase scheme, another scheme, a space, a
  // query, a fragment, a malformed host, and 8+193=201 characters.
  for (const std::string& bad : std::vector<std::string>{
           "https://", "HTTPS://a.id", "ftp://a.id", "https://a b.id", "https://a.id?x",
           "https://a.id#x", "https://://x", "https://" + std::string(193, 'a')}) {
    auto refused = call("PATCH", "/api/settings", nlohmann::json{{"public_base_url", bad}}.dump());
    EXPECT_EQ(refused.status, 400) << bad;
  }
  // 8 scheme characters plus 192 gives 200 characters, which is accepted.
  EXPECT_EQ(call("PATCH", "/api/settings",
                 nlohmann::json{{"public_base_url", "https://" + std::string(192, 'a')}}.dump())
                .status,
            200);
  setenv("PUBLIC_BASE_URL", "http://env.kantor.id/", 1);
  // Only spaces and slashes trim to empty. The store then holds an empty JSON string, while the
  // reply shows the environment URL without its trailing slash.
  auto cleared = call("PATCH", "/api/settings", R"({"public_base_url":" /// "})");
  EXPECT_EQ(cleared.body, R"({"public_base_url":"http://env.kantor.id"})");
  EXPECT_EQ(get_item_text(pool(), "setting", "public_base_url").value(), R"("")");
  auto details = audit_details("Alamat publik webhook diubah");
  // One audit entry for each of the three accepted changes.
  ASSERT_EQ(details.size(), 3u);
  unsetenv("PUBLIC_BASE_URL");
}

}  // namespace
}  // namespace tavro::test
