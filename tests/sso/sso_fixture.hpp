#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/response.hpp"
#include "http/router.hpp"
#include "records/settings.hpp"
#include "state/app_state.hpp"
#include "support/fake_oauth.hpp"
#include "support/test_db.hpp"

namespace tavro::test {

// A database, the sign-in routes (single sign-on and password) and the administrators' user
// routes behind the real session layer, and the loopback providers.
class SsoFixture {
 public:
  SsoFixture();

  std::shared_ptr<std::atomic<std::int64_t>> now =
      std::make_shared<std::atomic<std::int64_t>>(1'800'000'000);
  AppState state;
  FakeOAuth oauth;
  Router router;

  // One request through the router, with the Host header "kantor.test:8080" and the given
  // cookies ("name=value" pairs) and JSON body.
  Response call(const std::string& method, const std::string& target,
                const std::vector<std::string>& cookies = {}, const std::string& body = "",
                const std::vector<std::pair<std::string, std::string>>& headers = {});

  // Both providers enabled with the stand-in's clients (Microsoft under `tenant`), the domain
  // list and auto-creation as given.
  void configure(std::vector<std::string> domains = {"kantor.id"}, bool auto_create = true,
                 std::string tenant = std::string(kFakeTenantId),
                 std::string default_role = "operator");

  // A stored user; gives its id.
  std::string add_user(const std::string& email, const std::string& role, bool active = true);
  // The "qx_session=..." pair of a fresh session of the user.
  std::string session_of(const std::string& user_id);

  // One exchange: the start's answer, the binding cookie it set, and the target the browser is
  // sent back to after the stand-in's authorization page.
  struct Exchange {
    Response start;
    std::string binding;                        // "qx_sso=..."
    std::string state_value;                    // the `state` of the authorization URL
    std::map<std::string, std::string> params;  // of the authorization URL
    std::string callback;  // "/api/auth/sso/{provider}/callback?code=...&state=..."
  };
  Exchange begin(const std::string& provider, const std::string& purpose = "",
                 const std::string& session = "");
  // The callback of the exchange, from the browser that began it (with `session` as well).
  Response finish(const Exchange& exchange, const std::string& session = "");

  std::vector<nlohmann::json> items(const std::string& kind);

 private:
  TestDb db_;
};

// The value of the first Set-Cookie header starting with `name=`, up to its first ";".
std::string cookie_pair(const Response& response, const std::string& name);
// The path and the decoded query parameters of a Location.
std::string location_path(const Response& response);
std::map<std::string, std::string> location_params(const Response& response);

}  // namespace tavro::test
