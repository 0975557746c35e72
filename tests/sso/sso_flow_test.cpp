/*
 * Drives whole single sign-on exchanges through SsoFixture. It covers the start redirect and the
 * state it stores, refusals at start and at callback, account creation and re-entry, calendar
 * linking, provider errors and the Microsoft directory rules. A flow is begin() followed by
 * finish(), with the loopback provider answering as the identity set by sign_in_as(). Results are
 * read from the final redirect's path and sso_error parameter, its Set-Cookie headers and the
 * stored items. Each test gets a fresh fixture; SsoCalendar also configures it and creates an
 * operator session before every test.
 */
#include <gtest/gtest.h>

#include "accounts/sessions.hpp"
#include "accounts/users.hpp"
#include "core/base64.hpp"
#include "core/digest.hpp"
#include "http/http_client.hpp"
#include "records/calendar.hpp"
#include "sso/sso_fixture.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "support/fake_zoom.hpp"
#include "support/word_text.hpp"

namespace tavro::test {
namespace {

class SsoFlow : public ::testing::Test {
 protected:
  SsoFixture f;

  // The message a failure redirect carries, with its target path.
  static std::pair<std::string, std::string> failure(const Response& r) {
    return {location_path(r), location_params(r)["sso_error"]};
  }
};

TEST_F(SsoFlow, StartSendsTheBrowserToTheProviderWithEveryParameter) {
  f.configure();
  struct Case {
    std::string provider, purpose, auth_path, scope, extra;
  };
  const std::string tenant_path = "/microsoft/" + std::string(kFakeTenantId);
  // Login asks for the account chooser. A Google calendar link adds the events scope and asks for
  // offline access with a fresh consent. A Microsoft calendar link puts offline_access in the
  // scope and adds no other parameter.
  const Case cases[] = {
      {"google", "", "/google/auth", "openid email profile", "prompt=select_account"},
      {"microsoft", "", tenant_path + "/oauth2/v2.0/authorize", "openid email profile",
       "prompt=select_account"},
      {"google", "calendar", "/google/auth",
       "openid email profile https://www.googleapis.com/auth/calendar.events",
       "access_type=offline&prompt=consent"},
      {"microsoft", "calendar", tenant_path + "/oauth2/v2.0/authorize",
       "openid email profile offline_access Calendars.ReadWrite", ""},
  };
  // Calendar starts need a signed-in operator or administrator, so one administrator session
  // serves every case.
  std::string admin = f.session_of(f.add_user("admin@kantor.id", "admin"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + "/" + c.purpose);
    std::string target = "/api/auth/sso/" + c.provider + "/start";
    if (!c.purpose.empty()) target += "?purpose=" + c.purpose;
    Response r = f.call("GET", target, {admin});
    ASSERT_EQ(r.status, 302) << r.body;
    std::string loc(*r.headers.first("location"));
    auto p = location_params(r);
    std::string redirect = "http://kantor.test:8080/api/auth/sso/" + c.provider + "/callback";
    // The whole address is compared, so parameter order and encoding are pinned too. form_encode
    // with an empty key gives "=value", and substr(1) keeps just the encoded value.
    std::string expected =
        f.oauth.base_url() + c.auth_path + "?client_id=" + c.provider +
        "-client&response_type=code&redirect_uri=" + form_encode({{"", redirect}}).substr(1) +
        "&scope=" + form_encode({{"", c.scope}}).substr(1) + "&state=" + p["state"] +
        "&nonce=" + p["nonce"] + "&code_challenge=" + p["code_challenge"] +
        "&code_challenge_method=S256" + (c.extra.empty() ? "" : "&" + c.extra);
    EXPECT_EQ(loc, expected);
    // 43 characters is the unpadded base64url length of 32 bytes.
    EXPECT_EQ(p["state"].size(), 43u);
    EXPECT_EQ(p["nonce"].size(), 43u);

    // The pending exchange is stored as an oauth_state item keyed by the state value.
    auto item = get_json_item(*f.state.pool, "oauth_state", p["state"]).value();
    EXPECT_EQ(item["provider"], c.provider);
    EXPECT_EQ(item["purpose"], c.purpose.empty() ? "login" : c.purpose);
    EXPECT_EQ(item["nonce"], p["nonce"]);
    EXPECT_EQ(item["redirect_uri"], redirect);
    EXPECT_EQ(item["created_at"], f.now->load());
    // Only calendar starts record the starting user; a login has no user yet.
    EXPECT_EQ(item["user_id"].is_null(), c.purpose.empty());
    std::string verifier = item["verifier"];
    EXPECT_EQ(verifier.size(), 43u);

    // The browser-binding cookie: the hash of the state, short-lived, never readable by scripts.
    std::string cookie;
    for (const auto& h : r.headers.fields()) {
      if (h.value.starts_with("qx_sso=")) cookie = h.value;
    }
    // The cookie holds the SHA-256 hex of the state rather than the state itself. Its 600-second
    // life matches the expiry window tested in ReplayExpiryAndAnotherBrowserAreRefused.
    EXPECT_EQ(cookie, "qx_sso=" + sha256_hex(p["state"]) +
                          "; Path=/api/auth/sso/; HttpOnly; SameSite=Lax; Max-Age=600");
  }
}

TEST_F(SsoFlow, StartRefusals) {
  f.configure();
  // An unknown provider is refused before any session check, towards the page it came from.
  Response unknown = f.call("GET", "/api/auth/sso/github/start?purpose=calendar");
  // Because the query asks for calendar, the refusal goes to the calendar settings page rather
  // than the sign-in page.
  EXPECT_EQ(
      failure(unknown),
      std::make_pair(std::string("/settings/calendar"),
                     std::string("Login dengan penyedia ini belum diaktifkan administrator")));
  // Spaces in the message are form-encoded as '+'.
  EXPECT_EQ(*unknown.headers.first("location"),
            "/settings/calendar?sso_error=Login+dengan+penyedia+ini+belum+diaktifkan+"
            "administrator");

  // Calendar linking needs a signed-in operator or administrator; nothing is stored otherwise.
  std::string requester = f.session_of(f.add_user("staf@kantor.id", "requester"));
  for (const std::string& session : {std::string(), requester}) {
    Response r = f.call("GET", "/api/auth/sso/google/start?purpose=calendar", {session});
    // Both no session and a requester's session get a 401 JSON answer rather than a redirect.
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, R"({"error":"Masuk terlebih dahulu"})");
  }
  EXPECT_TRUE(f.items("oauth_state").empty());

  // A parameter given twice is the query reader's refusal.
  Response twice = f.call("GET", "/api/auth/sso/google/start?purpose=a&purpose=b");
  EXPECT_EQ(twice.status, 400);
}

TEST_F(SsoFlow, SignInCreatesAUserOfAnAllowedDomainAndSignsInAgain) {
  f.configure({"@Kantor.ID"}, true, std::string(kFakeTenantId), "operator");
  f.oauth.sign_in_as("google", fake_identity("g-1", "Budi@Kantor.id", "  Budi  "));
  auto ex = f.begin("google");
  ASSERT_FALSE(ex.callback.empty());
  Response done = f.finish(ex);
  ASSERT_EQ(done.status, 302) << done.body;
  EXPECT_EQ(*done.headers.first("location"), "/");
  std::string session = cookie_pair(done, "qx_session");
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(cookie_pair(done, "qx_sso"), "qx_sso=");  // the binding ends with the exchange
  EXPECT_TRUE(f.items("oauth_state").empty());

  auto users = list_users(*f.state.pool).value();
  ASSERT_EQ(users.size(), 1u);
  // The address is stored lower-cased and the name trimmed of spaces, and the account has no
  // password hash.
  EXPECT_EQ(users[0].email, "budi@kantor.id");
  EXPECT_EQ(users[0].name, "Budi");
  EXPECT_EQ(users[0].role, "operator");
  EXPECT_EQ(users[0].provider, "google");
  EXPECT_EQ(users[0].password_hash, "");
  EXPECT_EQ(users[0].last_login, f.now->load());
  Headers h;
  h.add("Cookie", session);
  // The returned cookie pair alone is enough for the session layer to find the new user.
  auto who = lookup_session_user(f.state, h).value();
  ASSERT_TRUE(who.has_value());
  EXPECT_EQ(who->id, users[0].id);

  auto audit = f.items("audit");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "Pengguna dibuat lewat SSO");
  EXPECT_EQ(audit[0]["detail"], "budi@kantor.id (operator)");
  // The actor of the creation record is the new user's own address.
  EXPECT_EQ(audit[0]["actor"], "budi@kantor.id");

  // The token request carried the code, the callback address and the PKCE verifier.
  auto token_calls = f.oauth.requests_to("POST", "/google/token");
  ASSERT_EQ(token_calls.size(), 1u);
  auto form = decode_form(token_calls[0].body);
  EXPECT_EQ(form.find("grant_type")->second, "authorization_code");
  // The secret sealed by configure() is opened and sent in the form body, with no Authorization
  // header.
  EXPECT_EQ(form.find("client_secret")->second, "google-secret");
  EXPECT_FALSE(token_calls[0].headers.has("authorization"));

  // Again, with Microsoft for the same address: the same account, now marked Microsoft.
  f.oauth.sign_in_as("microsoft", fake_identity("m-1", "budi@kantor.id"));
  // The second provider reaches the same account by address. No user is added, the provider field
  // switches, and the stored name stays.
  Response again = f.finish(f.begin("microsoft"));
  ASSERT_EQ(again.status, 302);
  EXPECT_EQ(*again.headers.first("location"), "/");
  users = list_users(*f.state.pool).value();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].provider, "microsoft");
  EXPECT_EQ(users[0].name, "Budi");
}

TEST_F(SsoFlow, RefusedIdentitiesGoBackToTheSignInPage) {
  f.configure({"kantor.id"}, true);
  f.add_user("nonaktif@kantor.id", "operator", false);
  struct Case {
    std::string name;
    std::string provider;
    FakeIdentity who;
    std::string message;
  };
  // Takes the identity by value, so each case gets its own copy carrying the given extra claims
  // and tenant.
  auto with = [](FakeIdentity who, nlohmann::json extra, std::string tid = "") {
    who.extra_claims = std::move(extra);
    who.tid = std::move(tid);
    return who;
  };
  const nlohmann::json none = nlohmann::json::object();
  // The refusals checked: a stored inactive account, an address outside kantor.id, email_verified
  // given as text, a Microsoft tenant other than the configured one, no address at all, a token
  // for another client id, and an unknown issuer.
  const Case cases[] = {
      {"inactive", "google", fake_identity("a", "nonaktif@kantor.id"), "Akun Anda dinonaktifkan"},
      {"other domain", "google", fake_identity("b", "tamu@luar.id"),
       "tamu@luar.id belum terdaftar. Minta administrator menambahkan akun Anda"},
      {"google unverified (text)", "google",
       with(fake_identity("c", "x@kantor.id"), {{"email_verified", "true"}}),
       "Email Google belum terverifikasi"},
      {"foreign tenant", "microsoft",
       with(fake_identity("d", "admin@kantor.id"), none, "00000000-0000-0000-0000-0000000000aa"),
       "Akun Microsoft ini bukan dari direktori organisasi yang diizinkan"},
      {"no e-mail", "microsoft", fake_identity("e", ""), "Akun tidak memiliki email"},
      {"wrong audience", "google",
       with(fake_identity("f", "x@kantor.id"), {{"aud", "someone-else"}}),
       "ID token bukan untuk aplikasi ini"},
      {"issuer", "google",
       with(fake_identity("g", "x@kantor.id"), {{"iss", "https://evil.example"}}),
       "Penerbit token tidak dikenal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.oauth.sign_in_as(c.provider, c.who);
    Response r = f.finish(f.begin(c.provider));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(location_path(r), "/");
    EXPECT_EQ(location_params(r)["sso_error"], c.message);
    // A refused identity never receives a session cookie.
    EXPECT_TRUE(cookie_pair(r, "qx_session").empty());
  }
  // Only the inactive account added above exists, so no refusal created a user even with
  // auto-creation on.
  EXPECT_EQ(list_users(*f.state.pool).value().size(), 1u);
}

TEST_F(SsoFlow, ReplayExpiryAndAnotherBrowserAreRefused) {
  f.configure();
  f.add_user("budi@kantor.id", "operator");
  f.oauth.sign_in_as("google", fake_identity("g-1", "budi@kantor.id"));

  // A replayed callback: the state is gone.
  auto ex = f.begin("google", "calendar", f.session_of(list_users(*f.state.pool)->at(0).id));
  Response first = f.finish(ex);  // wrong user session (none): refused, but consumed
  // The replay finds no stored state and is refused as an expired sign-in, on the sign-in page.
  Response replay = f.finish(ex);
  EXPECT_EQ(location_path(replay), "/");
  EXPECT_EQ(location_params(replay)["sso_error"], "Sesi login kedaluwarsa, coba lagi");

  // Another browser (no binding cookie): refused, and the exchange stays for its own browser.
  auto other = f.begin("google");
  Response foreign = f.call("GET", other.callback);
  EXPECT_EQ(location_params(foreign)["sso_error"],
            "Login harus diselesaikan di browser yang memulainya; coba lagi");
  // A qx_sso cookie of hash length that is not the state's hash is refused the same way as a
  // missing one.
  Response wrong_cookie = f.call("GET", other.callback, {"qx_sso=" + std::string(64, '0')});
  EXPECT_EQ(location_params(wrong_cookie)["sso_error"],
            "Login harus diselesaikan di browser yang memulainya; coba lagi");
  // Neither browser refusal consumed the state, unlike the user-mismatch refusal above, so the
  // browser that began the exchange still finishes it.
  Response own = f.finish(other);
  EXPECT_EQ(*own.headers.first("location"), "/");
  EXPECT_FALSE(cookie_pair(own, "qx_session").empty());

  // 600 seconds old passes, 601 does not.
  for (std::int64_t age : {600, 601}) {
    // Each age starts a fresh exchange and then advances the clock. So 600 seconds is still inside
    // the window and 601 is past it.
    auto late = f.begin("google");
    *f.now += age;
    Response r = f.finish(late);
    if (age == 600) {
      EXPECT_EQ(*r.headers.first("location"), "/");
    } else {
      EXPECT_EQ(location_params(r)["sso_error"], "Sesi login kedaluwarsa, coba lagi");
    }
  }

  // Without state at all.
  Response bare = f.call("GET", "/api/auth/sso/google/callback?code=x");
  EXPECT_EQ(*bare.headers.first("location"), "/?sso_error=Permintaan+login+tidak+lengkap");
  (void)first;
}

}  // namespace
}  // namespace tavro::test

namespace tavro::test {
namespace {

// Members initialise in declaration order: f first, then op_id adds the operator, then op opens
// its session. SetUp() stores the SSO settings after construction.
class SsoCalendar : public ::testing::Test {
 protected:
  SsoFixture f;
  std::string op_id = f.add_user("op@kantor.id", "operator");
  std::string op = f.session_of(op_id);

  void SetUp() override { f.configure(); }
};

TEST_F(SsoCalendar, LinkingStoresASealedRefreshTokenAndRenewsInPlace) {
  // The address lies outside the allowed domain kantor.id, yet the link succeeds, so the domain
  // list does not apply to calendar linking.
  f.oauth.sign_in_as("google", fake_identity("g-op", "Op.Pribadi@Gmail.com"));
  Response r = f.finish(f.begin("google", "calendar", op), op);
  ASSERT_EQ(r.status, 302) << r.body;
  // A successful link returns to the calendar settings page with connected=1, not to /.
  EXPECT_EQ(*r.headers.first("location"), "/settings/calendar?connected=1");
  auto grants = f.oauth.grants();
  ASSERT_EQ(grants.size(), 1u);
  ASSERT_FALSE(grants[0].refresh_token.empty());

  auto links = list_items<Link>(*f.state.pool, "cal_link").value();
  ASSERT_EQ(links.size(), 1u);
  Link first = links[0];
  EXPECT_EQ(first.user_id, op_id);
  EXPECT_EQ(first.provider, "google");
  EXPECT_EQ(first.email, "op.pribadi@gmail.com");
  // A new link covers all hosts and has no host list.
  EXPECT_EQ(first.scope, "all");
  EXPECT_TRUE(first.host_ids.empty());
  EXPECT_EQ(first.created_at, f.now->load());
  // The refresh token is stored sealed; opening it with the vault gives the token the provider
  // issued.
  EXPECT_EQ(open_secret(*f.state.vault, first.refresh_token).value(), grants[0].refresh_token);
  auto audit = f.items("audit");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "Kalender dihubungkan");
  EXPECT_EQ(audit[0]["detail"], "op.pribadi@gmail.com (google)");
  EXPECT_EQ(audit[0]["actor"], "Operator internal (belum terverifikasi)");

  // The worker's marks on the link are cleared by a renewal; the choices stay.
  {
    Link changed = first;
    changed.scope = "hosts";
    changed.host_ids = {"h1"};
    changed.last_sync = 5;
    changed.error = "gagal";
    auto tx = begin_write(*f.state.pool).value();
    ASSERT_TRUE(put_item(tx, "cal_link", changed.id, changed).has_value());
    ASSERT_TRUE(tx.commit().has_value());
  }
  *f.now += 100;
  // The clock was advanced 100 s before this renewal, so the checks below show that created_at
  // keeps its first value.
  ASSERT_EQ(f.finish(f.begin("google", "calendar", op), op).status, 302);
  links = list_items<Link>(*f.state.pool, "cal_link").value();
  ASSERT_EQ(links.size(), 1u);
  // Renewal updates the existing link in place. It keeps its scope and hosts, resets last_sync to
  // 0 and error to empty, and stores the newest refresh token.
  EXPECT_EQ(links[0].id, first.id);
  EXPECT_EQ(links[0].scope, "hosts");
  EXPECT_EQ(links[0].host_ids, std::vector<std::string>{"h1"});
  EXPECT_EQ(links[0].created_at, first.created_at);
  EXPECT_EQ(links[0].last_sync, 0);
  EXPECT_EQ(links[0].error, "");
  EXPECT_EQ(open_secret(*f.state.vault, links[0].refresh_token).value(),
            f.oauth.grants().back().refresh_token);

  // Microsoft for the same user is a second link; no directory rule applies to a calendar.
  FakeIdentity personal = fake_identity("m-op", "op@outlook.com");
  personal.tid = "9188040d-6c67-4c5b-b112-36a304b66dad";
  f.oauth.sign_in_as("microsoft", personal);
  ASSERT_EQ(*f.finish(f.begin("microsoft", "calendar", op), op).headers.first("location"),
            "/settings/calendar?connected=1");
  // Links are kept per provider, so the same user ends with two.
  EXPECT_EQ(list_items<Link>(*f.state.pool, "cal_link")->size(), 2u);
}

TEST_F(SsoCalendar, OnlyTheUserWhoBeganItMayFinishIt) {
  f.oauth.sign_in_as("google", fake_identity("g-op", "op@gmail.com"));
  std::string other = f.session_of(f.add_user("lain@kantor.id", "admin"));
  // Neither a missing session nor another administrator's session may finish the operator's link.
  for (const std::string& session : {std::string(), other}) {
    Response r = f.finish(f.begin("google", "calendar", op), session);
    EXPECT_EQ(location_path(r), "/settings/calendar");
    EXPECT_EQ(location_params(r)["sso_error"],
              "Kalender hanya dapat dihubungkan oleh pengguna yang memulainya; masuk lagi lalu "
              "coba lagi");
  }
  // The user check comes before the code exchange: no token request reached the provider.
  EXPECT_TRUE(f.oauth.requests_to("POST", "/google/token").empty());
  EXPECT_TRUE(f.items("cal_link").empty());
}

TEST_F(SsoCalendar, WithoutARefreshTokenNothingIsStored) {
  f.oauth.sign_in_as("google", fake_identity("g-op", "op@gmail.com"));
  auto ex = f.begin("google", "calendar", op);
  // The provider answers as it does for a consent given before: no refresh token.
  nlohmann::json claims = {
      {"aud", "google-client"},
      {"iss", "https://accounts.google.com"},
      {"nonce", get_json_item(*f.state.pool, "oauth_state", ex.state_value).value()["nonce"]},
      {"exp", f.now->load() + 3600},
      {"sub", "g-op"},
      {"email", "op@gmail.com"},
      {"email_verified", true}};
  // The claims reuse the stored state's nonce and expire an hour ahead, so only the missing
  // refresh token can cause a refusal. They are base64url-encoded as the token's second part.
  std::string payload = base64url_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(claims.dump().data()), claims.dump().size()));
  // once() replaces only the next token answer, which has an access token and ID token but no
  // refresh_token. The ID token's first and last parts are fixed text, since the claims reader
  // uses only the second part.
  f.oauth.server().once(
      "POST", "/google/token",
      json_response(
          200,
          nlohmann::json{{"access_token", "a"}, {"id_token", "e30." + payload + ".sig"}}.dump()));
  Response r = f.finish(ex, op);
  EXPECT_EQ(location_params(r)["sso_error"],
            "Penyedia tidak memberi izin akses jangka panjang; coba hubungkan ulang");
  EXPECT_EQ(location_path(r), "/settings/calendar");
  EXPECT_TRUE(f.items("cal_link").empty());
}

TEST_F(SsoFlow, ProviderAnswersAndCancellations) {
  f.configure();
  f.oauth.sign_in_as("google", fake_identity("g-1", "budi@kantor.id"));
  struct Case {
    std::string name;
    Response token_answer;  // status 0: the stand-in's own answer
    std::string query;      // replaces the provider's callback query when not empty
    std::string message;
  };
  // Outcomes pinned: a non-JSON refusal shows a fixed word, and error_description is preferred
  // over error. A 200 answer whose id_token is not a token is invalid. A cancellation's
  // description is cut to 120 characters (300 in, 120 out).
  const Case cases[] = {
      {"refused without JSON", text_response(400, "nope"), "", "Penyedia login menolak: ditolak"},
      {"refused with description",
       json_response(400, R"({"error":"invalid_grant","error_description":"Bad code"})"), "",
       "Penyedia login menolak: Bad code"},
      {"refused with error only", json_response(401, R"({"error":"invalid_client"})"), "",
       "Penyedia login menolak: invalid_client"},
      {"not a token", json_response(200, R"({"id_token":"abc"})"), "", "ID token tidak valid"},
      {"cancelled", Response{0, {}, {}, {}}, "error=access_denied",
       "Login dibatalkan: access_denied"},
      {"cancelled, long description", Response{0, {}, {}, {}},
       "error=x&error_description=" + std::string(300, 'y'),
       "Login dibatalkan: " + std::string(120, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ex = f.begin("google");
    // A zero status leaves the provider's own token answer in place.
    if (c.token_answer.status != 0) f.oauth.server().once("POST", "/google/token", c.token_answer);
    std::string target = ex.callback;
    if (!c.query.empty()) {
      // Cancellation cases replace the provider's code with the given error parameters, keeping
      // the exchange's state.
      target = "/api/auth/sso/google/callback?state=" + ex.state_value + "&" + c.query;
    }
    Response r = f.call("GET", target, {ex.binding});
    EXPECT_EQ(location_path(r), "/");
    EXPECT_EQ(location_params(r)["sso_error"], c.message);
    // Every failure here consumes the stored state.
    EXPECT_TRUE(f.items("oauth_state").empty());
  }

  // A token endpoint nobody answers at.
  f.state.oauth_endpoints = std::make_shared<const OAuthEndpoints>([&] {
    OAuthEndpoints e = f.oauth.endpoints();
    e.google_token = "http://127.0.0.1:1/token";
    return e;
  }());
  // The routes read the replaced endpoints at request time, so this token request goes to port 1
  // on loopback, where nothing answers.
  Response r = f.finish(f.begin("google"));
  EXPECT_EQ(location_params(r)["sso_error"], "Penyedia login tidak dapat dijangkau");
}

TEST_F(SsoFlow, AnAccountAnswersOnlyToItsFirstSubject) {
  f.configure({"kantor.id"}, true);
  // The first sign-in ties the account to subject g-1.
  f.oauth.sign_in_as("google", fake_identity("g-1", "budi@kantor.id"));
  ASSERT_EQ(*f.finish(f.begin("google")).headers.first("location"), "/");
  f.oauth.sign_in_as("google", fake_identity("g-2", "budi@kantor.id"));
  // A different subject with the same address is refused and gets no session.
  Response r = f.finish(f.begin("google"));
  EXPECT_EQ(
      location_params(r)["sso_error"],
      "Akun ini sudah terhubung dengan identitas lain di penyedia ini. Hubungi administrator");
  EXPECT_TRUE(cookie_pair(r, "qx_session").empty());
  // The same subject still signs in.
  f.oauth.sign_in_as("google", fake_identity("g-1", "budi@kantor.id"));
  EXPECT_EQ(*f.finish(f.begin("google")).headers.first("location"), "/");
}

TEST_F(SsoFlow, MicrosoftAccountsOfOtherDirectoriesNeedAVerifiedAddress) {
  // auto_create is off in both configurations below, so only this stored administrator can sign
  // in.
  f.add_user("admin@kantor.id", "admin");
  // A tenant that names no one directory: only a verified address lets the account in.
  f.configure({"kantor.id"}, false, "organizations");
  // With the tenant "organizations", this account from another directory is refused unless its
  // token carries xms_edov true.
  FakeIdentity outsider = fake_identity("m-x", "admin@kantor.id");
  f.oauth.sign_in_as("microsoft", outsider);
  EXPECT_EQ(location_params(f.finish(f.begin("microsoft")))["sso_error"],
            "Akun Microsoft ini bukan dari direktori organisasi yang diizinkan");
  outsider.extra_claims = {{"xms_edov", true}};
  f.oauth.sign_in_as("microsoft", outsider);
  EXPECT_EQ(*f.finish(f.begin("microsoft")).headers.first("location"), "/");

  // The configured directory itself (any letter case), the sign-in name standing for the e-mail.
  f.configure({"kantor.id"}, false, "7F1C2D3E-4B5A-4C6D-8E9F-0A1B2C3D4E5F");
  FakeIdentity member = fake_identity("m-x", "");
  member.preferred_username = "Admin@Kantor.id";
  f.oauth.sign_in_as("microsoft", member);
  auto ex = f.begin("microsoft");
  // The authorization address keeps the tenant exactly as configured, capitals included.
  EXPECT_NE(ex.start.headers.first("location")->find("/microsoft/7F1C2D3E-4B5A"),
            std::string::npos);
  EXPECT_EQ(*f.finish(ex).headers.first("location"), "/");
}

}  // namespace
}  // namespace tavro::test
