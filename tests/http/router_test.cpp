// The route table, its guards and the layers around it, driven in process.
#include <gtest/gtest.h>

#include "http/api_errors.hpp"
#include "http/health_routes.hpp"
#include "test_stack.hpp"

namespace tavro::test {
namespace {

using test::make_request;

// Answers "name=value" from the path parameter the router matched, so a test can see both which
// row was chosen and the decoded value. For example, DELETE /api/series/abc answers "id=abc".
Result<Response> echo_param(Request& r) { return text_response(200, r.param_name + "=" + r.param); }
// Answers with the body's length in bytes rather than the body itself, so the body limit tests can
// compare a number instead of a large string.
Result<Response> echo_body(Request& r) { return text_response(200, std::to_string(r.body.size())); }
// Fails with a not-found error instead of returning a response. HandlerErrorsAnswerTheJsonForm
// checks that the stack turns this into a 404 with a one-member JSON body.
Result<Response> fail_404(Request&) { return not_found_error("Data tidak ditemukan"); }

// A table shaped like the real one: literal and parameter paths side by side, guarded rows and
// a body route with the large limit.
struct Table {
  Router router;
  // Each call to the session guard appends "METHOD path guard-number" here. Calls accumulate
  // across every request in one test, because the fixture keeps one Table for the whole test.
  std::vector<std::string> guard_calls;
  Table() {
    // The health rows answer GET and HEAD on /api/health, as the Allow header "GET,HEAD" in
    // MethodNotAllowedListsThePathsMethods shows.
    register_health_routes(router);
    // This parameter row shares its shape with the literal POST /api/series/preview below.
    // LiteralSegmentsWinOverParameters relies on the pair to show that "preview" never binds as an
    // {id}.
    router.add({.method = "DELETE",
                .path = "/api/series/{id}",
                .guard = Guard::session_staff,
                .handler = echo_param});
    router.add({.method = "POST",
                .path = "/api/series/preview",
                .guard = Guard::session_staff,
                .body = BodyKind::json,
                .handler = echo_body});
    router.add({.method = "POST",
                .path = "/api/meetings",
                .guard = Guard::session_staff,
                .body = BodyKind::json,
                .handler = echo_body});
    // PATCH and DELETE share one pattern, so a GET there yields 405 with "PATCH,DELETE" in Allow
    // rather than a 404.
    router.add({.method = "PATCH",
                .path = "/api/meetings/{id}",
                .guard = Guard::session_staff,
                .body = BodyKind::json,
                .handler = echo_param});
    router.add({.method = "DELETE",
                .path = "/api/meetings/{id}",
                .guard = Guard::session_staff,
                .handler = echo_param});
    router.add({.method = "GET",
                .path = "/api/tokens",
                .guard = Guard::session_admin,
                .handler = fail_404});
    router.add({.method = "POST",
                .path = "/api/login",
                .guard = Guard::public_,
                .body = BodyKind::json,
                .handler = echo_body});
    // The only row with its own body_limit; every other JSON row falls back to kDefaultBodyLimit.
    router.add({.method = "POST",
                .path = "/api/restore",
                .guard = Guard::session_admin,
                .body = BodyKind::json,
                .body_limit = kRestoreBodyLimit,
                .handler = echo_body});
    router.add(
        {.method = "GET", .path = "/api/v1/hosts", .guard = Guard::token, .handler = echo_body});
    // A public row with a raw body; GuardsRunBeforeTheMethodCheck posts here to show that public
    // rows never reach a guard.
    router.add({.method = "POST",
                .path = "/api/webhooks/zoom/{connection}",
                .guard = Guard::public_,
                .body = BodyKind::raw,
                .handler = echo_param});
    // Lets a request through when it carries "x-test-user", as a session would.
    auto session = [this](Request& r, Guard g) -> std::optional<Response> {
      guard_calls.push_back(r.method + " " + r.path + " " + std::to_string(int(g)));
      // Without the header the guard answers 401 itself, and that answer replaces the route's own,
      // including any 405.
      if (!r.headers.has("x-test-user")) {
        return json_response(401, R"({"code":"unauthenticated","error":"x"})");
      }
      // Every caller is made an admin, so this one lambda also lets session_admin rows through.
      r.current_user = CurrentUser{"u1", "a@b.c", "A", Role::admin};
      return std::nullopt;
    };
    // The same function serves all three session guards; only the Guard argument passed in tells
    // them apart in guard_calls.
    router.set_guard(Guard::session_any, session);
    router.set_guard(Guard::session_staff, session);
    router.set_guard(Guard::session_admin, session);
    // The token guard checks only that an authorization header is present and records a caller; it
    // never looks at the header's value.
    router.set_guard(Guard::token, [](Request& r, Guard) -> std::optional<Response> {
      if (!r.headers.has("authorization")) return json_response(401, R"({"error":"t"})");
      r.caller = Caller{"bot"};
      return std::nullopt;
    });
    // Must run after every set_guard call. It stops the program if a row's guard has no function
    // installed, as the last death test shows.
    router.check_guards();
  }
};

class RouterTest : public testing::Test {
 protected:
  // Builds a fresh HttpStack for each request over the shared router, so the CORS and header
  // layers see exactly one request each.
  Response call(std::string method, std::string target,
                std::vector<std::pair<std::string, std::string>> headers = {},
                std::string body = {}) {
    HttpStack stack(table_.router, *CorsPolicy::make("http://ui.example"));
    Request r =
        make_request(std::move(method), std::move(target), std::move(headers), std::move(body));
    return stack.handle(r);
  }
  Table table_;
};

// In process, the HEAD answer still carries the body. The server tests show that the body is
// dropped on the wire while Content-Length is kept.
TEST_F(RouterTest, HealthAnswersWithTheApiHeaders) {
  for (auto method : {"GET", "HEAD"}) {
    auto r = call(method, "/api/health");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"status":"ok"})");
    EXPECT_EQ(r.headers.first("content-type"), "application/json");
    EXPECT_EQ(r.headers.first("cache-control"), "no-store");
    EXPECT_EQ(r.headers.first("x-content-type-options"), "nosniff");
  }
}

TEST_F(RouterTest, MethodNotAllowedListsThePathsMethods) {
  auto r = call("POST", "/api/health");
  EXPECT_EQ(r.status, 405);
  // A 405 has an empty body; only the Allow header tells the client which methods the path takes.
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers.first("allow"), "GET,HEAD");

  // The session header is needed here because the guard runs before the method check; without it
  // this request would get 401.
  auto m = call("GET", "/api/meetings/5", {{"x-test-user", "1"}});
  EXPECT_EQ(m.status, 405);
  EXPECT_EQ(m.headers.first("allow"), "PATCH,DELETE");
}

TEST_F(RouterTest, GuardsRunBeforeTheMethodCheck) {
  // Without a session the wrong method is refused by the guard, not with 405.
  EXPECT_EQ(call("GET", "/api/meetings").status, 401);
  EXPECT_EQ(call("GET", "/api/meetings", {{"x-test-user", "1"}}).status, 405);
  // The token group: 401 first, 405 only for an accepted caller.
  EXPECT_EQ(call("PUT", "/api/v1/hosts").status, 401);
  EXPECT_EQ(call("PUT", "/api/v1/hosts", {{"authorization", "Bearer x"}}).status, 405);
  // HEAD on a GET-only row counts as that row's method once the token is accepted, giving 200
  // instead of 405.
  EXPECT_EQ(call("HEAD", "/api/v1/hosts").status, 401);
  EXPECT_EQ(call("HEAD", "/api/v1/hosts", {{"authorization", "Bearer x"}}).status, 200);
  // Public rows never meet a guard.
  table_.guard_calls.clear();
  call("GET", "/api/health");
  call("POST", "/api/webhooks/zoom/c1", {}, "{}");
  EXPECT_TRUE(table_.guard_calls.empty());
}

// runs_inline is asked without going through the stack. OPTIONS, unknown paths and a method the
// path lacks all answer false, just like guarded rows and rows that take a body.
TEST_F(RouterTest, OnlyPublicBodilessNonBlockingRowsRunInline) {
  // A public row whose handler may wait (it reads a body here) stays on the blocking pool, and
  // so does every guarded row: guards read the store.
  struct Case {
    const char* method;
    const char* target;
    bool inline_ok;
  };
  for (const auto& c : std::vector<Case>{{"GET", "/api/health", true},
                                         {"HEAD", "/api/health", true},
                                         {"POST", "/api/health", false},
                                         {"POST", "/api/login", false},
                                         {"GET", "/api/tokens", false},
                                         {"GET", "/api/unknown", false},
                                         {"OPTIONS", "/api/health", false}}) {
    Request r = make_request(c.method, c.target, {}, {});
    EXPECT_EQ(table_.router.runs_inline(r), c.inline_ok) << c.method << " " << c.target;
  }
}

TEST_F(RouterTest, LiteralSegmentsWinOverParameters) {
  auto del = call("DELETE", "/api/series/preview", {{"x-test-user", "1"}});
  // The literal row wins even though it lacks DELETE: the answer is 405 with Allow "POST", not a
  // match on the {id} row.
  EXPECT_EQ(del.status, 405);
  EXPECT_EQ(del.headers.first("allow"), "POST");
  auto other = call("DELETE", "/api/series/abc", {{"x-test-user", "1"}});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, "id=abc");
}

TEST_F(RouterTest, PathsMatchExactly) {
  // No fallback attached: unknown paths get an empty 404, signed in or not: the guards wrap
  // the routes alone.
  for (auto target : {"/api/tokens/", "/API/TOKENS", "/api/health/x", "/api/meetings//x",
                      "/api/does-not-exist"}) {
    for (bool signed_in : {true, false}) {
      // Both branches must give an empty 404, because guards wrap only matched routes and an
      // unknown path never reaches them.
      auto r = signed_in ? call("GET", target, {{"x-test-user", "1"}}) : call("GET", target);
      EXPECT_EQ(r.status, 404) << target;
      EXPECT_EQ(r.body, "") << target;
    }
  }
}

TEST_F(RouterTest, PathParameterIsPercentDecodedUtf8) {
  // %20 decodes to a space and %C3%A9 to the two-byte UTF-8 form of é. A lone %FF is not valid
  // UTF-8, so the request gets a plain-text 400 that names the parameter.
  auto ok = call("DELETE", "/api/meetings/a%20b%C3%A9", {{"x-test-user", "1"}});
  EXPECT_EQ(ok.body, "id=a b\xC3\xA9");
  auto bad = call("DELETE", "/api/meetings/%FF", {{"x-test-user", "1"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "Invalid URL: Invalid UTF-8 in `id`");
  EXPECT_EQ(bad.headers.first("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(bad.headers.first("cache-control"), "no-store");
}

TEST_F(RouterTest, JsonBodyNeedsTheJsonContentType) {
  struct Case {
    std::optional<std::string> type;
    bool accepted;
  };
  // The accepted cases show the rule: the type is compared case-insensitively, parameters after
  // ";" are allowed, and a "+json" suffix passes. "text/json", an extra trailing letter and a
  // control byte are all refused.
  std::vector<Case> cases{{"application/json", true},
                          {"application/json; charset=utf-8", true},
                          {"Application/JSON", true},
                          {"application/problem+json", true},
                          {"text/json", false},
                          {"text/plain", false},
                          {"", false},
                          {"application/jsonx", false},
                          {"application/json\x01", false},
                          {std::nullopt, false}};
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    // nullopt sends no content-type header at all, which is a separate case from the empty value
    // above.
    if (c.type) headers.emplace_back("content-type", *c.type);
    auto r = call("POST", "/api/login", headers, "{}");
    EXPECT_EQ(r.status, c.accepted ? 200 : 415) << c.type.value_or("(none)");
    if (!c.accepted) {
      EXPECT_EQ(r.body, "Expected request with `Content-Type: application/json`");
    }
  }
}

TEST_F(RouterTest, BodyLimitIsPerRoute) {
  std::vector<std::pair<std::string, std::string>> json{{"content-type", "application/json"},
                                                        {"x-test-user", "1"}};
  // A body of exactly the limit passes; one byte more gives 413 with the buffering message.
  std::string limit(kDefaultBodyLimit, 'x');
  EXPECT_EQ(call("POST", "/api/meetings", json, limit).status, 200);
  auto over = call("POST", "/api/meetings", json, limit + "x");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");

  // The restore row accepts twice the default limit and exactly its own limit; adding one byte
  // past that gives 413.
  std::string two_mib(2 * kDefaultBodyLimit, 'x');
  EXPECT_EQ(call("POST", "/api/restore", json, two_mib).status, 200);
  std::string big(kRestoreBodyLimit, 'x');
  EXPECT_EQ(call("POST", "/api/restore", json, big).body, std::to_string(kRestoreBodyLimit));
  big.push_back('x');
  EXPECT_EQ(call("POST", "/api/restore", json, big).status, 413);
}

TEST_F(RouterTest, HandlerErrorsAnswerTheJsonForm) {
  auto r = call("GET", "/api/tokens", {{"x-test-user", "1"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, R"({"error":"Data tidak ditemukan"})");
}

TEST(ApiErrorResponse, WritesOneCompactMember) {
  auto r = api_error_response(bad_input_error("x"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"x"})");
  // 13 bytes is exactly {"error":"x"}, which shows the JSON is written without any whitespace.
  EXPECT_EQ(r.body.size(), 13u);
  EXPECT_EQ(r.headers.first("content-type"), "application/json");
  // The quote, backslash and newline are escaped, while é stays as raw UTF-8 bytes.
  EXPECT_EQ(api_error_response(conflict_error("a\"b\\c\nd é")).body,
            "{\"error\":\"a\\\"b\\\\c\\nd é\"}");
  EXPECT_EQ(api_error_response(internal_error("")).body, R"({"error":""})");
  auto h = header_error_response();
  EXPECT_EQ(h.status, 500);
  EXPECT_EQ(h.body, "failed to parse header value");
}

// The preflight answer lists GET,POST,PATCH,DELETE even though /api/health itself takes only GET
// and HEAD; the allowed methods come from the policy, not the route.
TEST(CorsPolicy, AllowsTheOneOrigin) {
  Router router;
  register_health_routes(router);
  HttpStack stack(router, *CorsPolicy::make("http://ui.example"));
  auto pre = make_request("OPTIONS", "/api/health",
                          {{"origin", "http://ui.example"},
                           {"access-control-request-method", "POST"},
                           {"access-control-request-headers", "content-type"}});
  auto r = stack.handle(pre);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.first("access-control-allow-origin"), "http://ui.example");
  EXPECT_EQ(r.headers.first("access-control-allow-credentials"), "true");
  EXPECT_EQ(r.headers.first("access-control-allow-methods"), "GET,POST,PATCH,DELETE");
  EXPECT_EQ(r.headers.first("access-control-allow-headers"), "content-type");
  EXPECT_FALSE(r.headers.has("x-content-type-options"));  // answered outside the inner layers

  auto get = make_request("GET", "/api/health", {{"origin", "http://ui.example"}});
  EXPECT_EQ(stack.handle(get).headers.first("access-control-allow-origin"), "http://ui.example");
  auto other = make_request("GET", "/api/health", {{"origin", "http://evil.example"}});
  auto o = stack.handle(other);
  // A foreign origin gets no allow-origin header but still gets Vary, so caches keep answers for
  // different origins apart.
  EXPECT_FALSE(o.headers.has("access-control-allow-origin"));
  EXPECT_EQ(o.headers.first("vary"),
            "origin, access-control-request-method, access-control-request-headers");

  // An OPTIONS without the preflight header is an ordinary request.
  auto plain = make_request("OPTIONS", "/api/health");
  // Without access-control-request-method the request goes on to the router, which has no OPTIONS
  // row and so answers 405.
  EXPECT_EQ(stack.handle(plain).status, 405);
}

TEST(CorsPolicy, RefusesAnOriginThatIsNoHeaderValue) {
  // Newline and DEL bytes make make() fail with the header-parse error. A tab and the empty string
  // are accepted.
  EXPECT_FALSE(CorsPolicy::make("http://a\nb").has_value());
  EXPECT_EQ(CorsPolicy::make("x\x7f").error().message, "failed to parse header value");
  EXPECT_TRUE(CorsPolicy::make("").has_value());
  EXPECT_TRUE(CorsPolicy::make("a\tb").has_value());

  // An empty origin lets no cross-origin caller in.
  Router router;
  register_health_routes(router);
  HttpStack stack(router, *CorsPolicy::make(""));
  // With an empty origin configured, even a request whose Origin header is empty receives no
  // allow-origin header.
  auto r = make_request("GET", "/api/health", {{"origin", ""}});
  EXPECT_FALSE(stack.handle(r).headers.has("access-control-allow-origin"));
}

TEST(RouterDeath, TableFaultsStopTheProgram) {
  auto noop = [](Request&) -> Result<Response> { return empty_response(200); };
  EXPECT_DEATH(
      {
        Router r;
        r.add({.method = "GET", .path = "/api/x", .handler = noop});
        r.add({.method = "GET", .path = "/api/x", .handler = noop});
      },
      "duplicate GET /api/x");
  // Two parameter rows of the same shape with different names conflict even when their methods
  // differ.
  EXPECT_DEATH(
      {
        Router r;
        r.add({.method = "GET", .path = "/api/x/{id}", .handler = noop});
        r.add({.method = "POST", .path = "/api/x/{key}", .handler = noop});
      },
      "conflicting patterns");
  EXPECT_DEATH(
      {
        Router r;
        r.add({.method = "GET", .path = "/api/x", .guard = Guard::session_any, .handler = noop});
        r.check_guards();
      },
      "no guard installed");
}

}  // namespace
}  // namespace tavro::test
