/*
 * Checks the settings and helpers that single sign-on depends on. Provider addresses are rebuilt
 * under OAUTH_MOCK_BASE, token and authorize URLs follow the tenant rules, the external base URL
 * depends on forwarded headers, and feed tokens are masked in the request log. The /api/sso routes
 * are driven through SsoFixture: they show defaults until the first save, normalise input, keep
 * secrets sealed and write one audit entry per accepted change. A refused or unreadable save
 * leaves the stored item and the audit trail unchanged. Finally, the reader used by sign-in falls
 * back to defaults only while no item exists.
 */
#include <gtest/gtest.h>

#include "core/env.hpp"
#include "http/base_url.hpp"
#include "http/log_mask.hpp"
#include "sso/sso_fixture.hpp"
#include "sso/sso_settings.hpp"
#include "state/oauth_endpoints.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"
#include "support/office_fixture.hpp"

namespace tavro::test {
namespace {

TEST(ProviderEndpoints, MockBaseMovesEveryAddress) {
  struct Case {
    std::string value;
    // Trailing slashes are trimmed ("x///" behaves like "x"). A bare "/" leaves addresses relative
    // to the root, and an empty value switches the mock off.
    std::string google_auth;  // empty: the providers' own table
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/x", "http://127.0.0.1:9/x/google/auth"},
      {"http://127.0.0.1:9/x///", "http://127.0.0.1:9/x/google/auth"},
      {"/", "/google/auth"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    set_env("OAUTH_MOCK_BASE", c.value);
    OAuthEndpoints e = build_oauth_endpoints();
    if (c.google_auth.empty()) {
      EXPECT_EQ(e.google_auth, "https://accounts.google.com/o/oauth2/v2/auth");
      EXPECT_EQ(e.microsoft_login, "https://login.microsoftonline.com");
      EXPECT_FALSE(e.simulated);
    } else {
      std::string base = c.google_auth.substr(0, c.google_auth.size() - 12);
      EXPECT_EQ(e.google_auth, base + "/google/auth");
      EXPECT_EQ(e.google_token, base + "/google/token");
      EXPECT_EQ(e.google_calendar, base + "/google/calendar");
      EXPECT_EQ(e.microsoft_login, base + "/microsoft");
      EXPECT_EQ(e.graph, base + "/graph");
      EXPECT_TRUE(e.simulated);
    }
  }
  // The variable is process-wide, so it is removed here to keep later tests on the real provider
  // table.
  unsetenv("OAUTH_MOCK_BASE");
}

// The Google token URL ignores the tenant. For Microsoft, a blank or whitespace-only tenant
// becomes "organizations", and other tenants are trimmed, so " common " gives "common".
TEST(ProviderEndpoints, TokenUrlAndTenantRules) {
  OAuthEndpoints e;
  e.google_token = "G/token";
  e.microsoft_login = "M";
  EXPECT_EQ(provider_token_url(e, "google", "ignored"), "G/token");
  EXPECT_EQ(provider_token_url(e, "microsoft", "  "), "M/organizations/oauth2/v2.0/token");
  EXPECT_EQ(provider_token_url(e, "microsoft", ""), "M/organizations/oauth2/v2.0/token");
  EXPECT_EQ(provider_token_url(e, "microsoft", " common "), "M/common/oauth2/v2.0/token");
  EXPECT_EQ(microsoft_authorize_url(e, ""), "M/organizations/oauth2/v2.0/authorize");

  // Accepted: the three keywords, dotted domain names with hyphens inside labels, and a dashed
  // GUID in upper case. Rejected: a bare word without a dot, path or query characters, spaces, a
  // leading hyphen, an empty label, a GUID without dashes and a trailing '#'.
  for (std::string_view good : {"common", "organizations", "consumers", "kantor.onmicrosoft.com",
                                "7F1C2D3E-4B5A-4C6D-8E9F-0A1B2C3D4E5F", "a-b.co.id"}) {
    EXPECT_TRUE(is_valid_tenant(good)) << good;
  }
  for (std::string_view bad : {"", "kantor", "evil.com/../x", "a b.com", "-a.com", "a..com",
                               "Common?x=1", "7f1c2d3e4b5a4c6d8e9f0a1b2c3d4e5f", "x.com#"}) {
    EXPECT_FALSE(is_valid_tenant(bad)) << bad;
  }
}

// Without forwarded headers, the scheme comes from the secure flag and the host from Host, falling
// back to localhost. When trusted, only the first trimmed X-Forwarded-Proto entry counts, while
// X-Forwarded-Host is taken whole. A non-ASCII forwarded host falls back to Host.
TEST(ExternalBaseUrl, ForwardedHeadersCountOnlyBehindATrustedProxy) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    bool secure, trusted;
    std::string expected;
  };
  const Case cases[] = {
      {{{"Host", "kantor.test:8080"}}, false, false, "http://kantor.test:8080"},
      {{{"Host", "kantor.test:8080"}}, true, false, "https://kantor.test:8080"},
      {{}, false, false, "http://localhost"},
      {{}, true, true, "https://localhost"},
      {{{"Host", "dalam"}, {"X-Forwarded-Proto", " https , http"}, {"X-Forwarded-Host", "a,b"}},
       false,
       true,
       "https://a,b"},
      // Without the trusted-proxy setting any client could name another host.
      {{{"Host", "dalam"}, {"X-Forwarded-Proto", "https"}, {"X-Forwarded-Host", "evil.test"}},
       false,
       false,
       "http://dalam"},
      {{{"Host", "dalam"}, {"X-Forwarded-Host", "\xC3\xA9vil"}}, false, true, "http://dalam"},
  };
  for (const Case& c : cases) {
    Headers h;
    for (const auto& [k, v] : c.headers) h.add(k, v);
    EXPECT_EQ(request_base_url(c.secure, c.trusted, h), c.expected);
  }
}

// The whole token segment after /api/feeds/ is masked, including any query string. Other targets
// keep their query.
TEST(RequestLog, FeedTokensNeverReachTheLog) {
  EXPECT_EQ(loggable_target("/api/feeds/abcDEF123.ics"), "/api/feeds/***");
  EXPECT_EQ(loggable_target("/api/feeds/abc.ics?x=1"), "/api/feeds/***");
  EXPECT_EQ(loggable_target("/api/meetings?x=1"), "/api/meetings?x=1");
}

class SsoSettingsRoutes : public ::testing::Test {
 protected:
  SsoFixture f;
  // Members are initialised in declaration order, so f must stay above admin, whose session is
  // created from it.
  std::string admin = f.session_of(f.add_user("admin@kantor.id", "admin"));

  Response patch(const nlohmann::json& body) {
    return f.call("PATCH", "/api/sso", {admin}, body.dump());
  }

  // input always sets auto_create to true. off() describes a disabled provider with an empty
  // client ID and no secret.
  static nlohmann::json input(nlohmann::json google, nlohmann::json microsoft,
                              nlohmann::json domains = nlohmann::json::array(),
                              std::string role = "requester") {
    return {{"google", std::move(google)},
            {"microsoft", std::move(microsoft)},
            {"allowed_domains", std::move(domains)},
            {"auto_create", true},
            {"default_role", std::move(role)}};
  }
  static nlohmann::json off() { return {{"enabled", false}, {"client_id", ""}}; }
};

// The body is compared as exact text. Keys come out alphabetically, a secret shows only as
// has_secret, and the Microsoft tenant defaults to "organizations". Redirect URIs use the
// fixture's request host.
TEST_F(SsoSettingsRoutes, DefaultsAreShownUntilTheFirstChange) {
  Response r = f.call("GET", "/api/sso", {admin});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"allowed_domains":[],"auto_create":false,"default_role":"requester",)"
                    R"("google":{"client_id":"","enabled":false,"has_secret":false,"tenant":""},)"
                    R"("microsoft":{"client_id":"","enabled":false,"has_secret":false,)"
                    R"("tenant":"organizations"},"redirect_uris":{)"
                    R"("google":"http://kantor.test:8080/api/auth/sso/google/callback",)"
                    R"("microsoft":"http://kantor.test:8080/api/auth/sso/microsoft/callback"}})");
  // Operators never reach it.
  std::string op = f.session_of(f.add_user("op@kantor.id", "operator"));
  EXPECT_EQ(f.call("GET", "/api/sso", {op}).status, 403);
}

// Domains are trimmed, lower-cased and stripped of leading '@', and blank entries are dropped.
// Duplicates and the entry containing '@' are kept as given. The client ID and secret are trimmed,
// so the secret opens as "s1".
TEST_F(SsoSettingsRoutes, ChangesAreNormalisedAndSecretsKeptSealed) {
  Response r = patch(input(
      {{"enabled", true}, {"client_id", " g-id "}, {"client_secret", " s1 "}}, off(),
      {"  @@Kantor.CO.id ", "", "   ", "cabang.id", "cabang.id", "orang@kantor.id"}, "operator"));
  ASSERT_EQ(r.status, 200) << r.body;
  auto view = nlohmann::json::parse(r.body);
  EXPECT_EQ(view["allowed_domains"],
            nlohmann::json({"kantor.co.id", "cabang.id", "cabang.id", "orang@kantor.id"}));
  EXPECT_EQ(view["google"]["client_id"], "g-id");
  EXPECT_EQ(view["google"]["has_secret"], true);
  // The plain secret never appears anywhere in the response.
  EXPECT_EQ(r.body.find("s1"), std::string::npos);

  auto stored = get_item<SsoSettings>(*f.state.pool, "setting", "sso").value();
  EXPECT_TRUE(stored.google.client_secret.starts_with("v1:"));
  EXPECT_EQ(open_secret(*f.state.vault, stored.google.client_secret).value(), "s1");
  // Each accepted change writes exactly one audit entry. Its actor text combines the user's name
  // and email, both of which are the email address here.
  auto audit = f.items("audit");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "Pengaturan login SSO diubah");
  EXPECT_EQ(audit[0]["detail"], "Google aktif, Microsoft nonaktif");
  EXPECT_EQ(audit[0]["actor"], "Pengguna admin@kantor.id (admin@kantor.id)");

  // An empty secret keeps the stored one; blanks on a disabled provider clear it.
  r = patch(input({{"enabled", true}, {"client_id", "g-id"}}, off()));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(nlohmann::json::parse(r.body)["google"]["has_secret"], true);
  r = patch(input({{"enabled", false}, {"client_id", "g-id"}, {"client_secret", "   "}}, off()));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(nlohmann::json::parse(r.body)["google"]["has_secret"], false);

  // Microsoft with a stored secret and no typed one.
  r = patch(input(off(), {{"enabled", true},
                          {"client_id", "m"},
                          {"client_secret", "ms"},
                          {"tenant", " kantor.onmicrosoft.com "}}));
  ASSERT_EQ(r.status, 200) << r.body;
  r = patch(input(off(), {{"enabled", true}, {"client_id", "m"}, {"tenant", "common"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(nlohmann::json::parse(r.body)["microsoft"]["tenant"], "common");
}

// Every case must fail with 400 and a body of exactly {"error": message}. The default role must be
// one of two lower-case values, so "admin" and "Operator" are refused. A missing client ID is
// reported before a missing secret, and a bad tenant is refused even when Microsoft is disabled.
TEST_F(SsoSettingsRoutes, RefusalsLeaveEverythingAsItWas) {
  struct Case {
    nlohmann::json body;
    std::string message;
  };
  const nlohmann::json on_no_secret = {{"enabled", true}, {"client_id", "x"}};
  const Case cases[] = {
      {input(off(), off(), nlohmann::json::array(), "admin"),
       "Peran otomatis harus operator atau pemohon"},
      {input(off(), off(), nlohmann::json::array(), "Operator"),
       "Peran otomatis harus operator atau pemohon"},
      {input(off(), off(), {"kantor"}), "Domain tidak valid, contoh: kantor.co.id"},
      {input(off(), off(), {"kan tor.id"}), "Domain tidak valid, contoh: kantor.co.id"},
      {input({{"enabled", true}, {"client_id", "  "}}, on_no_secret),
       "Client ID wajib diisi untuk penyedia yang diaktifkan"},
      {input(on_no_secret, off()), "Client secret wajib diisi untuk penyedia yang diaktifkan"},
      {input(off(), {{"enabled", false}, {"client_id", ""}, {"tenant", "evil.com/x?y"}}),
       "Tenant Microsoft harus berupa ID direktori (GUID), nama domain, common, organizations, "
       "atau consumers"},
  };
  for (const Case& c : cases) {
    Response r = patch(c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, nlohmann::json({{"error", c.message}}).dump()) << c.body;
  }
  // Because every case was refused, no settings item was ever created and nothing was audited.
  EXPECT_TRUE(f.items("setting").empty());
  EXPECT_TRUE(f.items("audit").empty());
}

// The stored item exists but is incomplete. GET and PATCH must both fail with 500 rather than show
// or overwrite it with defaults.
TEST_F(SsoSettingsRoutes, AnUnreadableItemIsNeverReplacedByTheDefaults) {
  {
    auto tx = begin_write(*f.state.pool).value();
    ASSERT_TRUE(put_item_text(tx, "setting", "sso", R"({"google":{}})").has_value());
    ASSERT_TRUE(tx.commit().has_value());
  }
  for (std::string method : {"GET", "PATCH"}) {
    Response r =
        f.call(method, "/api/sso", {admin}, method == "GET" ? "" : input(off(), off()).dump());
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"error":"Format data tidak valid"})");
  }
}

// The stored settings as the sign-in and calendar code read them.
class SsoSettingsReader : public OfficeFixture {};

// Defaults are returned only while no settings item exists. An item of "{}" is a format error, not
// an empty set of settings.
TEST_F(SsoSettingsReader, DefaultsOnlyWhileNoItemExists) {
  auto sso = get_sso_settings(pool());
  ASSERT_TRUE(sso.has_value());
  EXPECT_EQ(sso->microsoft.tenant, "organizations");
  EXPECT_EQ(sso->default_role, "requester");
  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(put_item_text(*tx, "setting", "sso", "{}").has_value());
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(get_sso_settings(pool()).error().message, "Format data tidak valid");
}

}  // namespace
}  // namespace tavro::test
