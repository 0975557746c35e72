/*
 * Checks that malformed JSON bodies for first-admin setup and token creation are refused with
 * plain-text responses giving the exact problem and its line and column. Bodies that are not JSON
 * get 400, and JSON of the wrong shape gets 422. expect_refusals sends each body through the given
 * function and compares status, text and content type. A well-formed request at the end of each
 * test shows the refused bodies changed nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accounts/account_fixture.hpp"
#include "accounts/auth_routes.hpp"
#include "accounts/token_routes.hpp"
#include "http/api_errors.hpp"

namespace tavro::test {
namespace {

using test::AccountFixture;
using test::body_json;

// One malformed body with the status and exact text it must get back.
struct Refusal {
  std::string body;
  int status;
  std::string text;
};

// Prefix of the 422 text for JSON that parses but does not fit the expected members.
constexpr std::string_view kUnfit = "Failed to deserialize the JSON body into the target type: ";
// Prefix of the 400 text for a body that does not parse as JSON at all.
constexpr std::string_view kNotJson = "Failed to parse the request body as JSON: ";

void expect_refusals(const std::vector<Refusal>& cases,
                     const std::function<Response(std::string)>& send) {
  for (const auto& c : cases) {
    Response r = send(c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.text) << c.body;
    // Refusals are plain text, not the JSON error body the handlers send.
    EXPECT_EQ(r.headers.first("content-type").value_or(""), "text/plain; charset=utf-8") << c.body;
  }
}

TEST(BodyRefusals, SetupBodyIsReadStrictlyBeforeAnyStep) {
  AccountFixture f;
  std::string k(kUnfit), j(kNotJson);
  expect_refusals(
      {
          {R"({"name":"A"})", 422, k + "missing field `email` at line 1 column 12"},
          {R"({"name":"A","email":7,"password":"rahasia-123"})", 422,
           k + "email: invalid type: integer `7`, expected a string at line 1 column 21"},
          {"{\n  \"name\": \"A\",\n  \"email\": \"a@b.id\",\n  \"password\": false\n}", 422,
           k + "password: invalid type: boolean `false`, expected a string at line 4 column 19"},
          // A default member still has to be a text when it is sent.
          {R"({"name":"A","email":"a@b.id","password":"rahasia-123","org_name":null})", 422,
           k + "org_name: invalid type: null, expected a string at line 1 column 69"},
          {R"({"name":"A","name":"B","email":"a@b.id","password":"rahasia-123"})", 422,
           k + "duplicate field `name` at line 1 column 18"},
          {R"({"name":"A",)", 400, j + "EOF while parsing a value at line 1 column 12"},
          {R"({"name":"A","email":"a@b.id","password":"x"} x)", 400,
           j + "trailing characters at line 1 column 46"},
      },
      [&](std::string body) {
        Request r = AccountFixture::request("POST", "/api/auth/setup", std::move(body));
        return answer(handle_setup(f.state, r));
      });
  // None of them reached the handler: setup is still open.
  Request ok = AccountFixture::request(
      "POST", "/api/auth/setup",
      R"({"name":"A","email":"a@b.id","password":"rahasia-123","extra":[1,{"x":null}]})");
  EXPECT_EQ(answer(handle_setup(f.state, ok)).status, 200);
}

TEST(BodyRefusals, TokenBodyIsReadStrictlyBeforeAnyStep) {
  // Token creation needs a signed-in admin, so each body is sent with the setup admin's cookie.
  AccountFixture f;
  std::string admin = f.setup_admin();
  std::string k(kUnfit), j(kNotJson);
  auto send = [&](std::string body) {
    Request r = AccountFixture::request("POST", "/api/tokens", std::move(body), admin);
    return answer(handle_create_token(f.state, r));
  };
  expect_refusals(
      {
          {R"({"scopes":["read"]})", 422, k + "missing field `name` at line 1 column 19"},
          {R"({"name":"x","scopes":"read"})", 422,
           k + "scopes: invalid type: string \"read\", expected a sequence at line 1 column 27"},
          {R"({"name":"x","scopes":["read",1]})", 422,
           k + "scopes[1]: invalid type: integer `1`, expected a string at line 1 column 30"},
          {R"({"name":"x","scopes":["read"],"expires_in_days":1.5})", 422,
           k + "expires_in_days: invalid type: floating point `1.5`, expected i64 at line 1 "
               "column 51"},
          {R"({"name":"x" "scopes":["read"]})", 400, j + "expected `,` or `}` at line 1 column 13"},
      },
      send);
  // Null is as good as absent for the lifetime.
  Response open = send(R"({"name":"x","scopes":["read"],"expires_in_days":null})");
  ASSERT_EQ(open.status, 201);
  EXPECT_TRUE(body_json(open)["item"]["expires_at"].is_null());
}

}  // namespace
}  // namespace tavro::test
