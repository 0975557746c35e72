/*
 * Tests password recovery by email and API tokens. forgot and reset wrap the two recovery
 * handlers, and emails reads every queued mail row; a mailed code is read back from the vault with
 * open_secret. The token tests create tokens through session_guard and handle_create_token. They
 * then check api_token_guard against Authorization headers and the token rows in the store.
 */
#include <gtest/gtest.h>

#include <regex>

#include "accounts/account_fixture.hpp"
#include "accounts/api_tokens.hpp"
#include "accounts/auth_routes.hpp"
#include "accounts/session_layer.hpp"
#include "accounts/token_routes.hpp"
#include "core/digest.hpp"
#include "http/api_errors.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"
#include "support/stored_ids.hpp"

namespace tavro::test {
namespace {

using test::AccountFixture;
using test::body_json;

Response forgot(AccountFixture& f, std::string_view email) {
  Request r =
      AccountFixture::request("POST", "/api/auth/forgot", nlohmann::json{{"email", email}}.dump());
  return answer(handle_forgot_password(f.state, r));
}

Response reset(AccountFixture& f, std::string_view email, std::string_view code,
               std::string_view password) {
  Request r = AccountFixture::request(
      "POST", "/api/auth/reset",
      nlohmann::json{{"email", email}, {"code", code}, {"password", password}}.dump());
  return answer(handle_reset_password(f.state, f.attempts, r));
}

// Parses every stored mail row, in the order item_bodies returns them.
std::vector<nlohmann::json> emails(AccountFixture& f) {
  std::vector<nlohmann::json> out;
  for (const auto& t : item_bodies(*f.state.pool, "email").value()) {
    out.push_back(nlohmann::json::parse(t));
  }
  return out;
}

TEST(Recovery, NotOfferedWithoutMail) {
  AccountFixture f;
  f.setup_admin();
  // Without SMTP turned on, recovery is refused with 409.
  Response r = forgot(f, "admin@kantor.id");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(
      body_json(r)["error"],
      "Pemulihan lewat email belum aktif. Minta administrator mengatur ulang kata sandi Anda");
}

TEST(Recovery, ForgotQueuesSealedCodeAndResetSignsIn) {
  AccountFixture f;
  std::string admin = f.setup_admin();
  std::string other = f.login("admin@kantor.id", "rahasia-123");
  f.enable_smtp();

  Response unknown = forgot(f, "nobody@kantor.id");
  Response known = forgot(f, "  ADMIN@kantor.id ");
  EXPECT_EQ(known.status, 200);
  // Known and unknown addresses get the same body, so the answer does not show which addresses
  // exist; only the known one queues a mail.
  EXPECT_EQ(known.body, unknown.body);
  EXPECT_EQ(
      known.body,
      R"({"message":"Jika email terdaftar, kode pemulihan sudah dikirim. Periksa juga folder spam.","ok":true})");

  auto queued = emails(f);
  ASSERT_EQ(queued.size(), 1u);
  const auto& mail = queued.front();
  EXPECT_EQ(mail["to"], nlohmann::json::array({"admin@kantor.id"}));
  EXPECT_EQ(mail["subject"], "Kode pemulihan kata sandi Tavro Meeting");
  // The mail body holds a fixed marker line in place of the code; the code itself is kept sealed
  // in the secret member and never appears in the body.
  EXPECT_NE(mail["body"].get<std::string>().find("\n    [[kode-rahasia]]\n"), std::string::npos);
  // The code expires 1800 seconds after it is requested.
  EXPECT_EQ(mail["expires_at"], f.now->load() + 1800);
  EXPECT_EQ(mail["status"], "queued");
  std::string shown = open_secret(*f.state.vault, mail["secret"].get<std::string>()).value();
  ASSERT_TRUE(std::regex_match(shown, std::regex("[0-9]{4}-[0-9]{4}"))) << shown;
  EXPECT_EQ(mail["body"].get<std::string>().find(shown), std::string::npos);
  // The eight digits with the dash removed.
  std::string digits = shown.substr(0, 4) + shown.substr(5);

  // The stored digest is keyed: not the bare hash of the digits.
  std::string user_id = body_json(answer([&] {
    Request r = AccountFixture::request("GET", "/api/auth/state", "", admin);
    return handle_auth_state(f.state, r);
  }()))["user"]["id"];
  auto pending = nlohmann::json::parse(get_item_text(*f.state.pool, "pwreset", user_id).value());
  // The stored code_hash is not the plain SHA-256 hex of the digits, and no tries are counted yet.
  EXPECT_NE(pending["code_hash"], sha256_hex(digits));
  EXPECT_EQ(pending["tries"], 0);

  // Cooldown: a second request at once waits 60 seconds; refused requests are not recorded.
  Response again = forgot(f, "admin@kantor.id");
  EXPECT_EQ(again.status, 429);
  EXPECT_EQ(body_json(again)["error"], "Tunggu 60 detik sebelum meminta kode lagi");
  // 59 seconds into the 60-second cooldown, the wait shown is 60 - 59 = 1 second.
  f.advance(59);
  EXPECT_EQ(body_json(forgot(f, "admin@kantor.id"))["error"],
            "Tunggu 1 detik sebelum meminta kode lagi");

  // Wrong code, then a right code with a weak password, then the right one.
  EXPECT_EQ(body_json(reset(f, "admin@kantor.id", "00000000", "baru-12345"))["error"],
            "Kode salah atau sudah kedaluwarsa. Minta kode baru");
  // The right code with a weak password gets the policy error, and the code stays usable for the
  // next attempt.
  EXPECT_EQ(body_json(reset(f, "admin@kantor.id", shown, "abcdefgh"))["error"],
            "Kata sandi harus memadukan huruf dan angka atau simbol");
  Response done =
      reset(f, " Admin@Kantor.id", shown.substr(0, 4) + " " + shown.substr(5), "baru-12345");
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(body_json(done)["user"]["has_password"], true);
  std::string fresh = AccountFixture::cookie_pair(done);
  EXPECT_FALSE(fresh.empty());

  // Older sessions are gone, the new one works, the code is used up.
  for (const std::string& old : {admin, other}) {
    Request r = AccountFixture::request("GET", "/api/users", "", old);
    // Every session from before the reset is refused with 401.
    EXPECT_EQ(session_guard(f.state, r)->status, 401);
  }
  Request now_in = AccountFixture::request("GET", "/api/users", "", fresh);
  EXPECT_FALSE(session_guard(f.state, now_in).has_value());
  // The code is used up: sending it again is refused with 400.
  EXPECT_EQ(reset(f, "admin@kantor.id", digits, "lagi-12345").status, 400);
  EXPECT_NE(f.login("admin@kantor.id", "baru-12345"), "");
}

TEST(Recovery, FiveWrongCodesEndTheCodeAndHourlyCap) {
  AccountFixture f;
  f.setup_admin();
  f.enable_smtp();
  ASSERT_EQ(forgot(f, "admin@kantor.id").status, 200);
  std::string shown =
      open_secret(*f.state.vault, emails(f)[0]["secret"].get<std::string>()).value();
  // After five wrong codes, the right code is refused too.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(reset(f, "admin@kantor.id", "1234567", "baru-12345").status, 400);
  EXPECT_EQ(reset(f, "admin@kantor.id", shown, "baru-12345").status, 400);

  // The cooldown is per address. Each step of exactly 60 seconds passes it, and x's five requests
  // fall at t0 + 60 through t0 + 300.
  for (int i = 0; i < 4; ++i) {
    f.advance(60);
    EXPECT_EQ(forgot(f, "x@kantor.id").status, 200);
  }
  f.advance(60);
  EXPECT_EQ(forgot(f, "x@kantor.id").status, 200);
  f.advance(60);
  // The sixth request for x within an hour waits until its first one leaves the window: t0 + 60 +
  // 3600 - (t0 + 360) = 3300 seconds. The earlier request for the admin at t0 does not count
  // toward x's limit.
  EXPECT_EQ(body_json(forgot(f, "x@kantor.id"))["error"],
            "Tunggu 3300 detik sebelum meminta kode lagi");
  // Request lists whose window has passed are removed by the next request.
  EXPECT_EQ(item_bodies(*f.state.pool, "pwreset_rate").value().size(), 2u);
  f.advance(3600);
  // At t0 + 3960 both older lists are past their window and are removed, leaving only y's new
  // list.
  EXPECT_EQ(forgot(f, "y@kantor.id").status, 200);
  EXPECT_EQ(item_bodies(*f.state.pool, "pwreset_rate").value().size(), 1u);
}

TEST(ApiTokens, CreatedOnceListedAndRevoked) {
  AccountFixture f;
  std::string admin = f.setup_admin();
  Request create = AccountFixture::request(
      "POST", "/api/tokens", R"({"name":"  Integrasi ","scopes":["write"],"expires_in_days":1})",
      admin);
  ASSERT_FALSE(session_guard(f.state, create).has_value());
  Response created = answer(handle_create_token(f.state, create));
  ASSERT_EQ(created.status, 201) << created.body;
  auto body = body_json(created);
  std::string text = body["token"];
  // The token text is qx_ followed by 43 URL-safe characters, and is shown only in this response.
  EXPECT_TRUE(std::regex_match(text, std::regex("qx_[A-Za-z0-9_-]{43}")));
  EXPECT_EQ(body["item"]["prefix"], text.substr(0, 10));
  // Write access brings read access with it.
  EXPECT_EQ(body["item"]["scopes"], nlohmann::json::array({"read", "write"}));
  EXPECT_EQ(body["item"]["status"], "active");
  EXPECT_EQ(body["item"]["expires_at"], f.now->load() + 86400);
  EXPECT_FALSE(body["item"].contains("hash"));
  std::string stored =
      get_item_text(*f.state.pool, "api_token", body["item"]["id"].get<std::string>()).value();
  // The stored row holds only the SHA-256 hex of the token, never the token text.
  EXPECT_EQ(stored.find(text), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(stored)["hash"], sha256_hex(text));

  Request list = AccountFixture::request("GET", "/api/tokens", "", admin);
  ASSERT_FALSE(session_guard(f.state, list).has_value());
  auto listed = body_json(answer(handle_list_tokens(f.state, list)));
  ASSERT_EQ(listed["tokens"].size(), 1u);
  EXPECT_EQ(listed["tokens"][0]["id"], body["item"]["id"]);

  Request revoke = AccountFixture::request("DELETE", "/api/tokens/x", "", admin);
  revoke.headers.add("Content-Type", "application/json");
  // The id to revoke comes from param, not from the path.
  revoke.param = body["item"]["id"];
  ASSERT_FALSE(session_guard(f.state, revoke).has_value());
  Response revoked = answer(handle_revoke_token(f.state, revoke));
  EXPECT_EQ(body_json(revoked)["item"]["status"], "revoked");
  f.advance(5);
  Response twice = answer(handle_revoke_token(f.state, revoke));
  // Revoking twice keeps the first revoked_at, although the clock moved 5 seconds.
  EXPECT_EQ(body_json(twice)["item"]["revoked_at"], body_json(revoked)["item"]["revoked_at"]);

  Request bad =
      AccountFixture::request("POST", "/api/tokens", R"({"name":"x","scopes":["Read"]})", admin);
  // Scope words are exact, so "Read" leaves no valid access.
  EXPECT_EQ(body_json(answer(handle_create_token(f.state, bad)))["error"],
            "Pilih minimal satu akses: read atau write");
  Request too_long = AccountFixture::request(
      "POST", "/api/tokens", R"({"name":"x","scopes":["read"],"expires_in_days":731})", admin);
  // A lifetime of 731 days is refused with 400.
  EXPECT_EQ(answer(handle_create_token(f.state, too_long)).status, 400);
}

TEST(ApiTokens, TokenLayerRefusals) {
  AccountFixture f;
  std::string admin = f.setup_admin();
  auto make = [&](const char* body) {
    Request r = AccountFixture::request("POST", "/api/tokens", body, admin);
    EXPECT_FALSE(session_guard(f.state, r).has_value());
    auto created = body_json(answer(handle_create_token(f.state, r)));
    return std::make_pair(created["token"].get<std::string>(),
                          created["item"]["id"].get<std::string>());
  };
  auto [reader, reader_id] = make(R"({"name":"Baca","scopes":["read"]})");
  auto [writer, writer_id] =
      make(R"({"name":"Tulis","scopes":["read","write"],"expires_in_days":1})");
  auto [gone, gone_id] = make(R"({"name":"Lama","scopes":["read"]})");
  Request rv = AccountFixture::request("DELETE", "/api/tokens/x", "", admin);
  rv.param = gone_id;
  ASSERT_EQ(answer(handle_revoke_token(f.state, rv)).status, 200);

  // Runs only api_token_guard on a v1 path and returns its refusal together with the caller it set
  // on success.
  auto through = [&](std::string method, std::optional<std::string> auth) {
    Request r = AccountFixture::request(std::move(method), "/api/v1/meetings");
    if (auth) r.headers.add("Authorization", *auth);
    auto refusal = api_token_guard(f.state, r);
    return std::make_tuple(refusal, r.caller);
  };
  struct Case {
    std::string method;
    std::optional<std::string> auth;
    int status;  // 0: passes
    const char* message;
  };
  // The scheme word is case-sensitive and a blank token counts as missing. Spaces around the token
  // are trimmed. A read-only token is refused for POST and PUT with 403, while a read and write
  // token passes DELETE.
  const Case cases[] = {
      {"GET", std::nullopt, 401, "Sertakan header Authorization: Bearer <token>"},
      {"GET", "bearer " + reader, 401, "Sertakan header Authorization: Bearer <token>"},
      {"GET", "Bearer    ", 401, "Sertakan header Authorization: Bearer <token>"},
      {"GET", "Bearer x" + reader, 401, "Token API tidak dikenal"},
      {"GET", "Bearer " + gone, 401, "Token API sudah dicabut"},
      {"POST", "Bearer " + reader, 403, "Token ini hanya memiliki akses baca (scope read)"},
      {"PUT", "Bearer " + reader, 403, "Token ini hanya memiliki akses baca (scope read)"},
      {"GET", "Bearer  " + reader + "  ", 0, nullptr},
      {"DELETE", "Bearer " + writer, 0, nullptr},
  };
  for (const Case& c : cases) {
    auto [refusal, caller] = through(c.method, c.auth);
    SCOPED_TRACE(c.method + " " + c.auth.value_or("-"));
    if (c.status == 0) {
      EXPECT_FALSE(refusal.has_value());
      ASSERT_TRUE(caller.has_value());
      continue;
    }
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->status, c.status);
    EXPECT_EQ(body_json(*refusal)["error"], c.message);
    // Every token refusal, 401 or 403, carries WWW-Authenticate: Bearer.
    EXPECT_EQ(refusal->headers.first("www-authenticate"), "Bearer");
  }
  // Last use is written once a minute at most.
  auto last_used = [&](const std::string& id) {
    return nlohmann::json::parse(
               get_item_text(*f.state.pool, "api_token", id).value())["last_used_at"]
        .get<std::int64_t>();
  };
  // The reader's passing check at the current time wrote last_used_at.
  EXPECT_EQ(last_used(reader_id), f.now->load());
  std::int64_t first = f.now->load();
  f.advance(30);
  through("GET", "Bearer " + reader);
  // 30 seconds later last_used_at is not rewritten; 61 seconds after the first write it is moved
  // to first + 61.
  EXPECT_EQ(last_used(reader_id), first);
  f.advance(31);
  through("GET", "Bearer " + reader);
  EXPECT_EQ(last_used(reader_id), first + 61);

  // The writer expired one day after creation, and the clock is now 61 seconds past that.
  f.advance(86400);
  auto [expired, _] = through("GET", "Bearer " + writer);
  ASSERT_TRUE(expired.has_value());
  EXPECT_EQ(body_json(*expired)["error"], "Token API sudah kedaluwarsa");
  EXPECT_EQ(expired->headers.first("www-authenticate"), "Bearer");
}

}  // namespace
}  // namespace tavro::test
