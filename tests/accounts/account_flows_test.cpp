/*
 * Runs the account HTTP handlers end to end against an AccountFixture. It covers first-admin
 * setup, login throttling and logout, session idle expiry, user administration, password change,
 * and how damaged stored rows affect listing and adding users. Each test builds requests with
 * AccountFixture::request and sends guarded routes through call, which applies session_guard
 * before the handler. Results are read back from the JSON response or straight from the item
 * store. f.advance moves the fixture clock to drive the time rules, and damage_item and drop_item
 * put an unreadable row in place and take it out again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>

#include "accounts/account_fixture.hpp"
#include "accounts/auth_routes.hpp"
#include "accounts/session_layer.hpp"
#include "accounts/sessions.hpp"
#include "accounts/token_routes.hpp"
#include "accounts/user_routes.hpp"
#include "core/digest.hpp"
#include "http/api_errors.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "support/damaged_item.hpp"
#include "support/stored_ids.hpp"

namespace tavro::test {
namespace {

using test::AccountFixture;
using test::body_json;

// Counts the stored bodies of one kind.
int count_items(Pool& pool, std::string_view kind) {
  auto texts = item_bodies(pool, kind);
  // On a failed read it records a non-fatal failure and returns -1, so a comparison with a real
  // count fails too instead of passing on 0.
  EXPECT_TRUE(texts.has_value());
  return texts ? static_cast<int>(texts->size()) : -1;
}

// Mirrors routing: any refusal from session_guard (such as the 401 and 403 seen below) is returned
// as it is and the handler never runs; otherwise answer turns the handler's Result into a
// Response.
Response call(AccountFixture& f, Result<Response> (*handler)(const AppState&, Request&),
              Request r) {
  if (auto refusal = session_guard(f.state, r)) return *refusal;
  return answer(handler(f.state, r));
}

// A damaged token fails its listing rather than hiding a token from the administrator. The
// sign-in state only asks whether any user is stored, and answers.
TEST(AccountFlows, AnUnreadableTokenFailsItsListing) {
  AccountFixture f;
  const std::string admin = f.setup_admin();
  // Stores a token row whose text is truncated JSON, so it cannot be parsed.
  damage_item(*f.state.pool, "api_token", "zz", R"({"id":"zz")");
  Response r =
      call(f, handle_list_tokens, AccountFixture::request("GET", "/api/tokens", "", admin));
  // The whole listing fails with 500 instead of returning the readable tokens without this one.
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"Format data tidak valid"})");
  drop_item(*f.state.pool, "api_token", "zz");
  // With the damaged row gone, the same listing succeeds, so the 500 came only from that row.
  EXPECT_EQ(
      call(f, handle_list_tokens, AccountFixture::request("GET", "/api/tokens", "", admin)).status,
      200);
  damage_item(*f.state.pool, "user", "zz", R"({"id":"zz")");
  // No cookie is sent, yet session_guard lets the state route through to the handler, which
  // answers 200 while an unreadable user row is stored.
  Response state = call(f, handle_auth_state, AccountFixture::request("GET", "/api/auth/state"));
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(body_json(state)["setup_required"], false);
}

// One user row that does not read blocks no other account's administration: the list names it
// beside every readable account, and adding and changing the others go on. An address the row
// may hold gets no second account: refused when its body shows it, and while the body shows no
// address, whatever its shape, every address is, since any might be the row's own.
TEST(AccountFlows, AnUnreadableUserIsNamedAndBlocksNoOtherAccount) {
  AccountFixture f;
  const std::string admin = f.setup_admin();
  const std::string op_id = f.create_user(admin, "op@kantor.id", "operator");
  // The admin's own id, read from the signed-in auth state, is needed later to try demoting the
  // last administrator.
  const std::string admin_id =
      body_json(call(f, handle_auth_state,
                     AccountFixture::request("GET", "/api/auth/state", "", admin)))["user"]["id"];
  // Expected refusal when the new address is the one the damaged row still shows.
  const std::string kHeld =
      "Email ini sudah terdaftar pada data pengguna yang tidak terbaca (id zz); minta IT "
      "memperbaiki data itu";
  // Expected refusal for any new address while the damaged row shows no address that can be read.
  const std::string kUntold =
      "Pengguna belum dapat ditambahkan: data pengguna zz tidak terbaca, sehingga email yang "
      "sudah terdaftar tidak dapat diperiksa. Minta IT memperbaiki data itu";
  // Each case's body is stored under id zz before the same listing, adding and patching checks
  // run.
  struct Case {
    const char* name;
    const char* body;
    // The refusal of a new address, and of the address the row held; none when it is added.
    std::optional<std::string> other;
    std::optional<std::string> held;
  };
  const Case cases[] = {
      {"a member of the wrong type",
       R"({"id":"zz","email":" Rusak@Kantor.id","name":5,"role":"admin","active":true})",
       std::nullopt, kHeld},
      {"cut short after its address", R"({"id":"zz","email":"rusak@kantor.id","name":"Ru)",
       std::nullopt, kHeld},
      {"no address at all", R"({"id":"zz","name":"Tanpa Alamat"})", kUntold, kUntold},
      {"an address that is no text",
       R"({"id":"zz","email":null,"profile":{"email":"rusak@kantor.id"}})", kUntold, kUntold},
      {"cut short before its address", R"({"id":"zz","email":)", kUntold, kUntold},
      {"no JSON", "bukan json", kUntold, kUntold},
  };
  // Counts successful fresh additions. Only the first two cases add one, giving baru-0 and baru-1;
  // after a refusal the counter stays, so the next case tries an address that was never stored.
  int added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list below expects exactly one unreadable entry, so each case's body takes the place of
    // the previous one under the same id.
    damage_item(*f.state.pool, "user", "zz", c.body);

    Response list =
        call(f, handle_list_users, AccountFixture::request("GET", "/api/users", "", admin));
    ASSERT_EQ(list.status, 200) << list.body;
    const nlohmann::json listed = body_json(list);
    // The unreadable row is reported by id only, beside the readable users.
    EXPECT_EQ(listed["unreadable"], nlohmann::json::parse(R"([{"id":"zz"}])"));
    std::set<std::string> emails;
    for (const auto& u : listed["users"]) emails.insert(u["email"].get<std::string>());
    EXPECT_TRUE(emails.contains("admin@kantor.id") && emails.contains("op@kantor.id"));

    const auto add = [&](const std::string& email) {
      return call(
          f, handle_create_user,
          AccountFixture::request(
              "POST", "/api/users",
              nlohmann::json{{"name", "Baru"}, {"email", email}, {"role", "requester"}}.dump(),
              admin));
    };
    const std::string fresh = "baru-" + std::to_string(added) + "@kantor.id";
    // A brand-new address: accepted while the damaged row shows its address, refused with kUntold
    // when it shows none.
    Response other = add(fresh);
    if (c.other) {
      EXPECT_EQ(other.status, 409);
      EXPECT_EQ(body_json(other)["error"], *c.other);
    } else {
      EXPECT_EQ(other.status, 200) << other.body;
      ++added;
    }
    // The address the damaged row may hold; every case refuses it.
    Response held = add("rusak@kantor.id");
    if (c.held) {
      EXPECT_EQ(held.status, 409);
      EXPECT_EQ(body_json(held)["error"], *c.held);
    } else {
      EXPECT_EQ(held.status, 200) << held.body;
      // Taken now by a readable account, for the next case.
      drop_item(*f.state.pool, "user", body_json(held)["user"]["id"].get<std::string>());
    }

    // The others change as always; the damaged row itself answers its data error.
    const auto patch = [&](const std::string& id, const std::string& body) {
      Request r = AccountFixture::request("PATCH", "/api/users/" + id, body, admin);
      // param carries the path id, as routing would fill it.
      r.param = id;
      return call(f, handle_update_user, r);
    };
    // Deactivating and then reactivating the operator each round leaves it active for the next
    // case and for the sign-in at the end.
    Response off = patch(op_id, R"({"active":false})");
    EXPECT_EQ(off.status, 200) << off.body;
    EXPECT_EQ(body_json(off)["user"]["active"], false);
    EXPECT_EQ(patch(op_id, R"({"active":true,"name":"Operator"})").status, 200);
    // Patching the damaged row itself answers 500 with the data error body rather than rewriting
    // it.
    Response damaged = patch("zz", R"({"active":false})");
    EXPECT_EQ(damaged.status, 500);
    EXPECT_EQ(damaged.body, R"({"error":"Format data tidak valid"})");
    // The last active administrator among the readable accounts stays one, whatever the
    // damaged row says of itself.
    Response demote = patch(admin_id, R"({"role":"operator"})");
    // The setup admin is the only readable administrator, so demoting it is refused even when the
    // damaged row claims an active admin role, as in the first case.
    EXPECT_EQ(body_json(demote)["error"], "Minimal harus ada satu administrator aktif");
  }
  // Two fresh addresses were added, from the two cases whose address could still be read.
  EXPECT_EQ(added, 2);
  EXPECT_EQ(f.login("op@kantor.id", "sandi-baru-1").empty(), false);
}

TEST(AccountFlows, SetupCreatesFirstAdminOnce) {
  AccountFixture f;
  Request state_req = AccountFixture::request("GET", "/api/auth/state");
  // Called directly with no session_guard. Before any setup there is no user, and the state
  // reports org name Kantor and no pending password reset.
  auto state0 = body_json(answer(handle_auth_state(f.state, state_req)));
  EXPECT_EQ(state0["setup_required"], true);
  EXPECT_TRUE(state0["user"].is_null());
  EXPECT_EQ(state0["org_name"], "Kantor");
  EXPECT_EQ(state0["password_reset"], false);

  // The padding and capitals show how values are normalized: name and org name are trimmed, and
  // the email is trimmed and lowercased.
  Request r = AccountFixture::request(
      "POST", "/api/auth/setup",
      R"({"name":"  Ani  ","email":"  Ani@Kantor.ID ","password":"rahasia-123","org_name":"  PT Maju  "})");
  Response setup = answer(handle_setup(f.state, r));
  ASSERT_EQ(setup.status, 200) << setup.body;
  std::string cookie(*setup.headers.first("set-cookie"));
  // The session token is 43 characters of the URL-safe base64 alphabet, the unpadded length for 32
  // bytes. It is sent as an HttpOnly, SameSite=Lax cookie on path /.
  EXPECT_TRUE(std::regex_match(
      cookie, std::regex("qx_session=[A-Za-z0-9_-]{43}; Path=/; HttpOnly; SameSite=Lax; "
                         "Max-Age=604800")))
      << cookie;
  auto user = body_json(setup)["user"];
  EXPECT_EQ(user["email"], "ani@kantor.id");
  EXPECT_EQ(user["name"], "Ani");
  EXPECT_EQ(user["role"], "admin");
  // The response reports last_login as 0, while the stored row below already holds the fixture's
  // current time.
  EXPECT_EQ(user["last_login"], 0);
  EXPECT_EQ(user["has_password"], true);
  // The hash is kept only in the store and never goes out in the user body.
  EXPECT_FALSE(user.contains("password_hash"));

  auto stored = nlohmann::json::parse(
      get_item_text(*f.state.pool, "user", user["id"].get<std::string>()).value());
  EXPECT_TRUE(
      stored["password_hash"].get<std::string>().starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  EXPECT_EQ(stored["last_login"], f.now->load());

  Request state_req2 =
      AccountFixture::request("GET", "/api/auth/state", "", AccountFixture::cookie_pair(setup));
  auto state1 = body_json(answer(handle_auth_state(f.state, state_req2)));
  EXPECT_EQ(state1["setup_required"], false);
  EXPECT_EQ(state1["user"]["email"], "ani@kantor.id");
  EXPECT_EQ(state1["org_name"], "PT Maju");

  Request again = AccountFixture::request("POST", "/api/auth/setup",
                                          R"({"name":"","email":"x","password":"x"})");
  Response second = answer(handle_setup(f.state, again));
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(body_json(second)["error"], "Administrator pertama sudah dibuat. Silakan masuk");
}

TEST(AccountFlows, SetupRefusesBadValuesAndWritesNothing) {
  AccountFixture f;
  Request r = AccountFixture::request("POST", "/api/auth/setup",
                                      R"({"name":"A","email":"a@b","password":"rahasia-123"})");
  EXPECT_EQ(body_json(answer(handle_setup(f.state, r)))["error"], "Isi nama dan email yang valid");
  Request weak = AccountFixture::request("POST", "/api/auth/setup",
                                         R"({"name":"A","email":"a@b.id","password":"abcdefgh"})");
  EXPECT_EQ(answer(handle_setup(f.state, weak)).status, 400);
  Request missing = AccountFixture::request("POST", "/api/auth/setup", R"({"name":"A"})");
  Response m = answer(handle_setup(f.state, missing));
  // A body missing a required member is turned away with 422 and a plain-text parse message before
  // any handler rule applies.
  EXPECT_EQ(m.status, 422);
  EXPECT_EQ(m.body,
            "Failed to deserialize the JSON body into the target type: missing field `email` at "
            "line 1 column 12");
  // None of the refused setups wrote a user row.
  EXPECT_EQ(count_items(*f.state.pool, "user"), 0);
}

TEST(AccountFlows, LoginThrottleAndLogout) {
  AccountFixture f;
  f.setup_admin();
  // Five wrong passwords each get the same 401 message.
  for (int i = 0; i < 5; ++i) {
    Request r = AccountFixture::request("POST", "/api/auth/login",
                                        R"({"email":"admin@kantor.id","password":"salah-123"})");
    Response wrong = answer(handle_login(f.state, f.attempts, r));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(body_json(wrong)["error"], "Email atau kata sandi salah");
  }
  Request right = AccountFixture::request(
      "POST", "/api/auth/login", R"({"email":" ADMIN@kantor.id ","password":"rahasia-123"})");
  Response blocked = answer(handle_login(f.state, f.attempts, right));
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(body_json(blocked)["error"], "Terlalu banyak percobaan. Coba lagi dalam 15 menit");

  // Moving the clock 900 seconds lifts the block.
  f.advance(900);
  std::string cookie = f.login("admin@kantor.id", "rahasia-123");
  ASSERT_FALSE(cookie.empty());
  // A second session for the same account, as from another browser.
  std::string other_browser = f.login("admin@kantor.id", "rahasia-123");

  Request out = AccountFixture::request("POST", "/api/auth/logout", "", cookie);
  Response logout = answer(handle_logout(f.state, out));
  EXPECT_EQ(logout.status, 200);
  EXPECT_EQ(logout.body, R"({"ok":true})");
  // Logout clears the cookie with an empty value and Max-Age=0.
  EXPECT_EQ(*logout.headers.first("set-cookie"),
            "qx_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");

  Request after = AccountFixture::request("GET", "/api/users", "", cookie);
  // Only the logged-out session stops working (401); the other browser's session still lists
  // users.
  EXPECT_EQ(call(f, handle_list_users, after).status, 401);
  Request still = AccountFixture::request("GET", "/api/users", "", other_browser);
  EXPECT_EQ(call(f, handle_list_users, still).status, 200);

  Request bare = AccountFixture::request("POST", "/api/auth/logout");
  // Logging out without any cookie still answers 200.
  EXPECT_EQ(answer(handle_logout(f.state, bare)).status, 200);
}

TEST(AccountFlows, UnknownAndInactiveAccountsAreCounted) {
  AccountFixture f;
  std::string admin = f.setup_admin();
  std::string id = f.create_user(admin, "op@kantor.id", "operator");
  Request deactivate =
      AccountFixture::request("PATCH", "/api/users/" + id, R"({"active":false})", admin);
  deactivate.param = id;
  ASSERT_EQ(call(f, handle_update_user, deactivate).status, 200);
  // A deactivated account cannot sign in even with its right password, and each attempt counts as
  // a failure.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.login("op@kantor.id", "sandi-baru-1"), "");
  // An unknown address is counted like a real one: after five failures the sixth attempt is
  // answered 429.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.login("nobody@kantor.id", "x"), "");
  Request r = AccountFixture::request("POST", "/api/auth/login",
                                      R"({"email":"nobody@kantor.id","password":"x"})");
  EXPECT_EQ(answer(handle_login(f.state, f.attempts, r)).status, 429);
}

TEST(AccountFlows, SessionLimitsAndRefresh) {
  AccountFixture f;
  std::string cookie = f.setup_admin();
  // The token is the cookie value after '='. Its SHA-256 hex is the id of the stored login row,
  // whose last_seen the lambda reads.
  std::string token = cookie.substr(cookie.find('=') + 1);
  std::string id = sha256_hex(token);
  auto seen = [&] {
    return nlohmann::json::parse(get_item_text(*f.state.pool, "login", id).value())["last_seen"]
        .get<std::int64_t>();
  };
  auto signed_in = [&] {
    Request r = AccountFixture::request("GET", "/api/users", "", cookie);
    return lookup_session_user(f.state, r.headers).value().has_value();
  };
  std::int64_t t0 = f.now->load();
  // At 300 seconds the lookup succeeds but does not rewrite last_seen; at 301 it is written as t0
  // + 301, so refreshes happen only after more than 300 seconds.
  f.advance(300);
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(seen(), t0);
  f.advance(1);
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(seen(), t0 + 301);
  // 43200 seconds after the refresh at t0 + 301 the session still holds, and that lookup refreshes
  // last_seen again. The next gap of 43201 seconds is past the limit, so the idle limit counts
  // from last_seen and includes 43200 itself.
  f.advance(43200);
  EXPECT_TRUE(signed_in());  // exactly at the idle limit
  f.advance(43201);
  EXPECT_FALSE(signed_in());
  // An expired session is refused but its row is not deleted by the lookup.
  EXPECT_NO_THROW(get_item_text(*f.state.pool, "login", id).value());  // left in the store
}

TEST(AccountFlows, UserAdministration) {
  AccountFixture f;
  std::string admin = f.setup_admin();
  std::string op_id = f.create_user(admin, "op@kantor.id", "operator");
  std::string op_cookie = f.login("op@kantor.id", "sandi-baru-1");
  std::string admin2 = f.login("admin@kantor.id", "rahasia-123");

  Request dup = AccountFixture::request(
      "POST", "/api/users", R"({"name":"X","email":"OP@kantor.id ","role":"operator"})", admin);
  EXPECT_EQ(body_json(call(f, handle_create_user, dup))["error"], "Email ini sudah terdaftar");
  // Roles are matched exactly, so "Admin" is refused.
  Request bad_role = AccountFixture::request(
      "POST", "/api/users", R"({"name":"X","email":"x@kantor.id","role":"Admin"})", admin);
  EXPECT_EQ(body_json(call(f, handle_create_user, bad_role))["error"],
            "Isi nama, email, dan peran yang valid");

  // The operator is refused by the session layer.
  Request as_op = AccountFixture::request("GET", "/api/users", "", op_cookie);
  Response refused = call(f, handle_list_users, as_op);
  // The operator is refused by the session layer with 403 and code forbidden, before the
  // admin-only handler runs.
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(body_json(refused)["code"], "forbidden");

  // Keep one active admin; self-deactivation.
  Request me = AccountFixture::request("GET", "/api/users", "", admin);
  auto list = body_json(call(f, handle_list_users, me))["users"];
  std::string admin_id;
  // The setup admin is the only admin in the list, so its id is the one found.
  for (const auto& u : list) {
    if (u["role"] == "admin") admin_id = u["id"];
  }
  Request demote =
      AccountFixture::request("PATCH", "/api/users/" + admin_id, R"({"role":"operator"})", admin);
  demote.param = admin_id;
  EXPECT_EQ(body_json(call(f, handle_update_user, demote))["error"],
            "Minimal harus ada satu administrator aktif");
  Request unknown =
      AccountFixture::request("PATCH", "/api/users/nope", R"({"role":"boss"})", admin);
  unknown.param = "nope";
  // An unknown id gets 404 even though the role "boss" is also invalid, so the missing user is
  // reported first.
  EXPECT_EQ(call(f, handle_update_user, unknown).status, 404);

  // Deactivating the operator ends its sessions and only its sessions; a null member of the
  // patch leaves that member as it was.
  Request off = AccountFixture::request(
      "PATCH", "/api/users/" + op_id,
      R"({"active":false,"name":"  Operator Satu ","role":null,"password":null})", admin);
  off.param = op_id;
  Response changed = call(f, handle_update_user, off);
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(body_json(changed)["user"]["name"], "Operator Satu");
  EXPECT_EQ(body_json(changed)["user"]["active"], false);
  EXPECT_EQ(body_json(changed)["user"]["role"], "operator");
  // Only the admin's two login rows remain; every row of the deactivated operator is gone.
  EXPECT_EQ(count_items(*f.state.pool, "login"), 2);  // the admin's two browsers
  Request admin_again = AccountFixture::request("GET", "/api/users", "", admin2);
  EXPECT_EQ(call(f, handle_list_users, admin_again).status, 200);
}

TEST(AccountFlows, PasswordChange) {
  AccountFixture f;
  std::string admin = f.setup_admin();
  Request weak = AccountFixture::request("POST", "/api/me/password",
                                         R"({"current":"wrong","new":"abcdefgh"})", admin);
  // The weak new password is reported before the current password is checked.
  EXPECT_EQ(body_json(call(f, handle_change_password, weak))["error"],
            "Kata sandi harus memadukan huruf dan angka atau simbol");
  Request wrong = AccountFixture::request("POST", "/api/me/password",
                                          R"({"current":"wrong","new":"baru-12345"})", admin);
  EXPECT_EQ(body_json(call(f, handle_change_password, wrong))["error"],
            "Kata sandi saat ini salah");
  Request right = AccountFixture::request("POST", "/api/me/password",
                                          R"({"current":"rahasia-123","new":"baru-12345"})", admin);
  EXPECT_EQ(call(f, handle_change_password, right).body, R"({"ok":true})");
  // After the change, the old password no longer signs in and the new one does.
  EXPECT_EQ(f.login("admin@kantor.id", "rahasia-123"), "");
  EXPECT_NE(f.login("admin@kantor.id", "baru-12345"), "");
  // A text/plain body is refused with code csrf rather than a parse error.
  Request text = AccountFixture::request("POST", "/api/me/password", "x", admin);
  text.headers.set("Content-Type", "text/plain");
  EXPECT_EQ(body_json(call(f, handle_change_password, text))["code"], "csrf");
}

}  // namespace
}  // namespace tavro::test
