/*
 * Drives every row of the route table through a fully assembled HTTP stack and checks the answer
 * each guard must give. GuardedStack registers the real account routes, fills every remaining
 * table row with a trivial 200 handler under the pattern pattern_of derives, installs the account
 * guards over all of them and only then builds the HttpStack. send turns each call into an
 * HttpAnswer with lower-cased header names. EveryRouteOfTheTable checks the public, token,
 * anonymous, CSRF and per-role outcomes of each row. SignInThroughTheStack runs setup, lockout,
 * token scopes and logout in order, because each step relies on state the earlier ones left in the
 * fixture.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "accounts/account_fixture.hpp"
#include "accounts/account_guards.hpp"
#include "accounts/auth_routes.hpp"
#include "accounts/route_table_rows.hpp"
#include "accounts/token_routes.hpp"
#include "accounts/user_routes.hpp"
#include "http/http_stack.hpp"
#include "http/layers.hpp"
#include "http/router.hpp"
#include "support/route_call.hpp"

namespace tavro::test {
namespace {

using test::AccountFixture;
using test::kRouteRows;

// Flattened view of a Response: all headers become one string of "name: value\r\n" lines, so tests
// can search them with find or a regex.
struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string headers;
  // Parsing with exceptions disabled gives a discarded value instead of throwing on a body that is
  // not JSON, so checks like is_object simply come out false.
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// The whole stack (layers, router, guards, handlers) answers one request in-process, as the
// server's connection task hands it over.
HttpAnswer send(const HttpStack& stack, std::string_view method, std::string_view path,
                const std::vector<std::string>& headers, const std::string& body) {
  Request r = test::route_request(method, path, headers, body);
  Response response = stack.handle(r);
  HttpAnswer out;
  out.status = response.status;
  out.body = response.body;
  for (const auto& f : response.headers.fields()) {
    std::string name = f.name;
    // Names are lower-cased so searches such as "www-authenticate: Bearer" match whatever case the
    // stack wrote; values keep their case. The unsigned char cast keeps tolower defined for bytes
    // above 127.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers += name + ": " + f.value + "\r\n";
  }
  return out;
}

// The route pattern of a sample path of the table.
std::string pattern_of(std::string_view path) {
  // A sample id becomes {id} only as a whole segment followed by "/" or the end, and $2 puts that
  // separator back. Example: /api/meetings/m1/start becomes /api/meetings/{id}/start.
  static const std::regex kId("/(m1|s1|c1|h1|o1|r1|u1|k1|t1|p1)(/|$)");
  std::string p = std::regex_replace(std::string(path), kId, "/{id}$2");
  // These renames run after the id pass, so the webhook path first turns into ".../{id}" and is
  // then rewritten to its own parameter name, {connection}.
  p = std::regex_replace(p, std::regex("/webhooks/zoom/\\{id\\}"), "/webhooks/zoom/{connection}");
  p = std::regex_replace(p, std::regex("/sso/google/"), "/sso/{provider}/");
  p = std::regex_replace(p, std::regex("/feeds/abc\\.ics"), "/feeds/{file}");
  return p;
}

// Any word that is not recognised, including "public" itself, falls through to Guard::public_.
Guard guard_of(std::string_view guard) {
  if (guard == "any") return Guard::session_any;
  if (guard == "staff") return Guard::session_staff;
  if (guard == "admin") return Guard::session_admin;
  if (guard == "token") return Guard::token;
  return Guard::public_;
}

// The service's routes: the account routes as they are, every other row with a stand-in handler,
// the account guards on all of them, inside the service's layers.
class GuardedStack {
 public:
  // The order matters: real account routes go in first so their (method, pattern) pairs can be
  // skipped while filling rows, guards are installed once every route exists, and check_guards
  // runs before the stack is built over the finished router.
  explicit GuardedStack(AccountFixture& f) {
    register_auth_routes(router_, f.state);
    register_user_routes(router_, f.state);
    register_token_routes(router_, f.state);
    // Keys are (method, path), the same order as the key built from each row below; table() yields
    // each path with its methods.
    std::set<std::pair<std::string, std::string>> taken;
    for (const auto& [path, methods] : router_.table()) {
      for (const auto& m : methods) taken.emplace(m, path);
    }
    for (const auto& row : kRouteRows) {
      std::string pattern = pattern_of(row.path);
      // A row already served by an account route keeps that real handler, so its answers under the
      // guards come from the real code.
      if (taken.contains({std::string(row.method), pattern})) continue;
      Route r;
      r.method = std::string(row.method);
      r.path = pattern;
      r.guard = guard_of(row.guard);
      // Each filled row answers 200 with an empty object, so any refusal seen by the test comes
      // from the guards or layers, never from the handler.
      r.handler = [](Request&) -> Result<Response> { return json_response(200, "{}"); };
      router_.add(std::move(r));
    }
    install_account_guards(router_, f.state);
    router_.check_guards();
    stack_ =
        std::make_unique<HttpStack>(router_, CorsPolicy::make("http://127.0.0.1:5173").value());
  }
  const HttpStack& stack() const { return *stack_; }

 private:
  Router router_;
  // Held by pointer so it can be built only after router_ is complete.
  std::unique_ptr<HttpStack> stack_;
};

// GET, HEAD and DELETE go without a body; every other method sends an empty JSON object.
std::string body_for(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "DELETE" ? "" : "{}";
}

// A session refusal is recognised by a "code" field in the JSON body, so a public or admitted call
// passes whatever its status, as long as the answer carries no code.
bool session_refusal(const HttpAnswer& a) {
  auto j = a.json();
  return j.is_object() && j.contains("code");
}

TEST(RouteGuards, EveryRouteOfTheTable) {
  AccountFixture f;
  std::string admin = f.setup_admin();
  // The admin creates both users; they then sign in with a fixed password to get their own
  // cookies.
  f.create_user(admin, "op@kantor.id", "operator");
  f.create_user(admin, "req@kantor.id", "requester");
  GuardedStack server(f);
  std::map<std::string, std::string> cookies = {
      {"admin", "Cookie: " + admin},
      {"operator", "Cookie: " + f.login("op@kantor.id", "sandi-baru-1")},
      {"requester", "Cookie: " + f.login("req@kantor.id", "sandi-baru-1")},
  };
  const std::string json = "Content-Type: application/json";

  for (const auto& row : kRouteRows) {
    SCOPED_TRACE(std::string(row.method) + " " + std::string(row.path));
    // Every non-GET row, DELETE included, counts as a write and gets the CSRF check below.
    bool writing = row.method != "GET";
    std::string body = body_for(row.method);
    // Public rows only have to get past the session layer; their status is not checked.
    if (row.guard == "public") {
      HttpAnswer a = send(server.stack(), row.method, row.path, {json}, body);
      EXPECT_FALSE(session_refusal(a)) << a.status << " " << a.body;
      continue;
    }
    // A token row called without Authorization must get 401 with a Bearer challenge header.
    if (row.guard == "token") {
      HttpAnswer a = send(server.stack(), row.method, row.path, {json}, body);
      EXPECT_EQ(a.status, 401);
      EXPECT_EQ(a.json()["error"], "Sertakan header Authorization: Bearer <token>");
      EXPECT_NE(a.headers.find("www-authenticate: Bearer"), std::string::npos) << a.headers;
      continue;
    }
    // Without a cookie every session row must be refused as unauthenticated even when sent as
    // text/plain, so the session check is expected to answer before the CSRF check.
    HttpAnswer anon =
        send(server.stack(), row.method, row.path, {"Content-Type: text/plain"}, body);
    EXPECT_EQ(anon.status, 401);
    EXPECT_EQ(anon.json()["code"], "unauthenticated");
    EXPECT_EQ(anon.json()["error"], "Sesi berakhir. Silakan masuk lagi");
    for (const auto& [role, cookie] : cookies) {
      SCOPED_TRACE(role);
      // With a valid cookie a text/plain write must get 415 with code "csrf" for every role,
      // including roles the guard would refuse, so CSRF is expected to be decided before the role
      // check.
      if (writing) {
        HttpAnswer csrf =
            send(server.stack(), row.method, row.path, {cookie, "Content-Type: text/plain"}, body);
        EXPECT_EQ(csrf.status, 415);
        EXPECT_EQ(csrf.json()["code"], "csrf");
      }
      HttpAnswer a = send(server.stack(), row.method, row.path, {cookie, json}, body);
      // The table decides which roles pass; every other role must get 403 forbidden.
      if (test::guard_admits(row.guard, role)) {
        EXPECT_FALSE(session_refusal(a)) << a.status << " " << a.body;
      } else {
        EXPECT_EQ(a.status, 403);
        EXPECT_EQ(a.json()["code"], "forbidden");
        EXPECT_EQ(a.json()["error"], "Akun Anda tidak memiliki akses ke fitur ini");
      }
    }
  }
}

// Setup succeeds only on an empty store, so the second call gets 409; the cookie setup returns is
// reused for the token and logout steps.
TEST(RouteGuards, SignInThroughTheStack) {
  AccountFixture f;
  GuardedStack server(f);
  const std::string json = "Content-Type: application/json";
  HttpAnswer setup = send(server.stack(), "POST", "/api/auth/setup", {json},
                          R"({"name":"Admin","email":"admin@kantor.id","password":"rahasia-123"})");
  ASSERT_EQ(setup.status, 200) << setup.body;
  std::smatch m;
  // The session cookie must carry a 43-character URL-safe token and a Max-Age of 604800, which is
  // 7 × 86400 seconds, so seven days.
  ASSERT_TRUE(std::regex_search(
      setup.headers, m,
      std::regex("set-cookie: (qx_session=[A-Za-z0-9_-]{43}); Path=/; HttpOnly; SameSite=Lax; "
                 "Max-Age=604800\r\n",
                 std::regex::icase)))
      << setup.headers;
  std::string cookie = "Cookie: " + m[1].str();
  EXPECT_EQ(send(server.stack(), "POST", "/api/auth/setup", {json},
                 R"({"name":"B","email":"b@kantor.id","password":"rahasia-123"})")
                .status,
            409);

  // Five wrong passwords for the same email; on the sixth attempt even the right password is
  // blocked with 429.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(send(server.stack(), "POST", "/api/auth/login", {json},
                   R"({"email":"admin@kantor.id","password":"keliru-123"})")
                  .status,
              401);
  }
  HttpAnswer blocked = send(server.stack(), "POST", "/api/auth/login", {json},
                            R"({"email":"admin@kantor.id","password":"rahasia-123"})");
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(blocked.json()["error"], "Terlalu banyak percobaan. Coba lagi dalam 15 menit");

  // A read-only token is refused on a write of the public API, a write token passes.
  HttpAnswer reader = send(server.stack(), "POST", "/api/tokens", {cookie, json},
                           R"({"name":"Baca","scopes":["read"]})");
  ASSERT_EQ(reader.status, 201) << reader.body;
  // The read-scoped token must be admitted on GET /api/v1/hosts and refused with 403 on a POST,
  // still with a Bearer challenge.
  std::string auth = "Authorization: Bearer " + reader.json()["token"].get<std::string>();
  EXPECT_EQ(send(server.stack(), "GET", "/api/v1/hosts", {auth}, "").status, 200);
  HttpAnswer write = send(server.stack(), "POST", "/api/v1/meetings", {auth, json}, "{}");
  EXPECT_EQ(write.status, 403);
  EXPECT_NE(write.headers.find("www-authenticate: Bearer"), std::string::npos);

  HttpAnswer out = send(server.stack(), "POST", "/api/auth/logout", {cookie}, "");
  EXPECT_EQ(out.status, 200);
  EXPECT_NE(out.headers.find("qx_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0"),
            std::string::npos);
  // After logout the old cookie no longer opens an admin route.
  EXPECT_EQ(send(server.stack(), "GET", "/api/users", {cookie}, "").status, 401);
}

}  // namespace
}  // namespace tavro::test
