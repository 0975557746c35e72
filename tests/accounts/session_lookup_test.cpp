// The session and token lookups when the store cannot be read: a failed read is the store's
// error (500), never a signed-out caller (401), while a missing or unreadable session stays
// "no session". The failure is the engine's own: a view takes the items table's place and fails
// at run time on the rows of one kind.
#include <gtest/gtest.h>

#include <string>

#include "accounts/account_fixture.hpp"
#include "accounts/api_tokens.hpp"
#include "accounts/auth_routes.hpp"
#include "accounts/session_layer.hpp"
#include "accounts/sessions.hpp"
#include "accounts/token_routes.hpp"
#include "core/digest.hpp"
#include "http/api_errors.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"

namespace tavro::test {
namespace {

// Each statement runs in its own committed write transaction. An ASSERT failing in a void helper
// only leaves the helper, so the caller's test carries on.
void run_sql(Pool& pool, const std::string& sql) {
  auto tx = begin_write(pool);
  ASSERT_TRUE(tx.has_value());
  auto done = tx->run(sql);
  ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().text;
  ASSERT_TRUE(tx->commit().has_value());
}

// While it lives, every read of a `kind` row fails inside the database; the others read as usual.
class FailingReads {
 public:
  // The real table is renamed aside and a view named items takes its place, so code reading items
  // now reads through the view. Rows of the given kind get a body that fails when computed, and
  // all other rows keep their body.
  FailingReads(Pool& pool, bool postgres, const std::string& kind) : pool_(pool) {
    // Each engine's own run-time failure: malformed JSON, a text that is no integer.
    const std::string failing = postgres ? "('x' || id)::int::text" : "json('[' || id)";
    run_sql(pool_, "ALTER TABLE items RENAME TO items_kept");
    // kind is spliced into the SQL text as is, so it must be a plain word without quotes.
    run_sql(pool_, "CREATE VIEW items AS SELECT kind, id, CASE WHEN kind='" + kind + "' THEN " +
                       failing + " ELSE body END AS body FROM items_kept");
  }
  // Undoes both steps in reverse order, so the real table is back under its own name once the
  // scope ends.
  ~FailingReads() {
    run_sql(pool_, "DROP VIEW items");
    run_sql(pool_, "ALTER TABLE items_kept RENAME TO items");
  }
  // Copying is disabled because each copy would run the restore again.
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;

 private:
  Pool& pool_;
};

// Stores the body as given text, which lets tests plant records that are not valid JSON.
void put_text(Pool& pool, std::string_view kind, std::string_view id, std::string_view body) {
  auto tx = begin_write(pool);
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(put_item_text(*tx, kind, id, body).has_value());
  ASSERT_TRUE(tx->commit().has_value());
}

// A session's store id is the SHA-256 hex of the text after the first "=". Example:
// "qx_session=abc" hashes "abc". With no "=", find gives npos, npos + 1 wraps to 0, and the whole
// string is hashed.
std::string session_id_of(const std::string& cookie) {
  return sha256_hex(cookie.substr(cookie.find('=') + 1));
}

class SessionLookup : public ::testing::Test {
 protected:
  // setup_admin returns the admin's cookie, and its login record supplies the user id that later
  // lookups are compared with.
  void SetUp() override {
    cookie_ = f_.setup_admin();
    ASSERT_FALSE(cookie_.empty());
    auto login = get_json_item(pool(), "login", session_id_of(cookie_));
    ASSERT_TRUE(login.has_value());
    user_id_ = (*login)["user_id"].get<std::string>();
  }

  Pool& pool() { return *f_.state.pool; }
  bool postgres() const { return f_.state.pool->engine() == Engine::postgres; }

  // An error result means storage failed; an empty optional means no signed-in user.
  Result<std::optional<User>> lookup(const std::string& cookie) {
    Request r = AccountFixture::request("GET", "/api/bootstrap", "", cookie);
    return lookup_session_user(f_.state, r.headers);
  }
  // The session layer's refusal of a request with the cookie, or nothing when it lets it pass.
  std::optional<Response> guard(const std::string& cookie) {
    Request r = AccountFixture::request("GET", "/api/bootstrap", "", cookie);
    return session_guard(f_.state, r);
  }

  AccountFixture f_;
  std::string cookie_;
  std::string user_id_;
};

// The login record and then its user record are made unreadable in turn. Each must come out as 500
// from the lookup, the session guard and the auth-state handler alike.
TEST_F(SessionLookup, FailedReadOfTheSessionOrItsUserIsTheStorageError) {
  for (const char* kind : {"login", "user"}) {
    SCOPED_TRACE(kind);
    {
      FailingReads failing(pool(), postgres(), kind);
      auto found = lookup(cookie_);
      ASSERT_FALSE(found.has_value()) << "a failed read was told as a session's state";
      EXPECT_EQ(found.error().status, 500);
      EXPECT_EQ(found.error().message, kStorageFailedText);
      EXPECT_EQ(found.error().cause.event, "database error");

      auto refusal = guard(cookie_);
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(refusal->status, 500);
      EXPECT_EQ(refusal->body, R"({"error":"Penyimpanan gagal; coba kembali"})");

      Request state_req = AccountFixture::request("GET", "/api/auth/state", "", cookie_);
      Response state = answer(handle_auth_state(f_.state, state_req));
      EXPECT_EQ(state.status, 500) << state.body;
    }
    // The same cookie is signed in again once the store reads.
    auto back = lookup(cookie_);
    ASSERT_TRUE(back.has_value());
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ((*back)->id, user_id_);
    EXPECT_FALSE(guard(cookie_).has_value());
  }
}

// Covers each way a session cannot be resolved: an empty cookie, an unknown token, a login body
// that is not JSON, a login naming a missing user, and a user record holding only an id.
TEST_F(SessionLookup, MissingOrUnreadableSessionIsNoSession) {
  const std::string unknown = "qx_session=tidak-ada";
  const std::string broken = "qx_session=rusak";
  const std::string orphan = "qx_session=tanpa-pengguna";
  const std::string unreadable_user = "qx_session=pengguna-rusak";
  const std::int64_t now = f_.now->load();
  // A valid session body that expires an hour after the fixture clock's now, so expiry is never
  // the reason a case fails.
  const std::string fresh =
      nlohmann::json{{"created_at", now}, {"last_seen", now}, {"expires_at", now + 3600}}.dump();
  put_text(pool(), "login", session_id_of(broken), "{bukan json");
  auto with_user = [&](const std::string& id) {
    auto body = nlohmann::json::parse(fresh);
    body["user_id"] = id;
    return body.dump();
  };
  put_text(pool(), "login", session_id_of(orphan), with_user("hilang"));
  put_text(pool(), "login", session_id_of(unreadable_user), with_user("rusak"));
  put_text(pool(), "user", "rusak", R"({"id":"rusak"})");

  // Each case must give a successful lookup with no user and a 401 unauthenticated refusal, not
  // the 500 of a failed read.
  for (const std::string& cookie : {std::string(), unknown, broken, orphan, unreadable_user}) {
    SCOPED_TRACE(cookie);
    auto found = lookup(cookie);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_FALSE(found->has_value());
    auto refusal = guard(cookie);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->status, 401);
    EXPECT_EQ(body_json(*refusal)["code"], "unauthenticated");
  }
}

// A read token is first created through the admin session. While api_token rows fail, the token
// guard must answer 500 rather than reject the token, and it must pass again once the view is
// gone.
TEST_F(SessionLookup, FailedReadOfTheTokensIsTheStorageErrorNotARefusedToken) {
  Request create = AccountFixture::request("POST", "/api/tokens",
                                           R"({"name":"Integrasi","scopes":["read"]})", cookie_);
  ASSERT_FALSE(session_guard(f_.state, create).has_value());
  const std::string token = body_json(answer(handle_create_token(f_.state, create)))["token"];
  auto call = [&] {
    Request r = AccountFixture::request("GET", "/api/v1/meetings");
    r.headers.add("Authorization", "Bearer " + token);
    return api_token_guard(f_.state, r);
  };
  {
    FailingReads failing(pool(), postgres(), "api_token");
    auto refusal = call();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->status, 500);
    EXPECT_EQ(refusal->body, R"({"error":"Penyimpanan gagal; coba kembali"})");
  }
  EXPECT_FALSE(call().has_value());
}

}  // namespace
}  // namespace tavro::test
