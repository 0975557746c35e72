// Typed JSON bodies on a route: the refusals in their order and exact texts.
#include <gtest/gtest.h>

#include "http/json_body.hpp"
#include "records/meeting.hpp"
#include "test_stack.hpp"

namespace tavro::test {
namespace {

TEST(JsonBodyRoute, RefusalsInOrder) {
  Router router;
  // A route whose handler receives a MeetingInput parsed from the body and echoes its topic as
  // plain text.
  router.add({.method = "POST",
              .path = "/api/requests",
              .body = BodyKind::json,
              .handler = with_json_body<MeetingInput>(
                  [](Request&, MeetingInput input) -> Result<Response> {
                    return text_response(200, input.topic);
                  })});
  HttpStack stack(router, *CorsPolicy::make(""));
  // Posts with an optional content type; nullopt sends no content-type header at all.
  auto post = [&](std::optional<std::string> type, std::string body) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (type) headers.emplace_back("content-type", *type);
    Request r = test::make_request("POST", "/api/requests", headers, std::move(body));
    return stack.handle(r);
  };
  // The wrong type gets 415 even though the body is twice the size limit, so the type is checked
  // before the length.
  auto wrong_type = post("text/plain", std::string(2 * kDefaultBodyLimit, '{'));
  EXPECT_EQ(wrong_type.status, 415);
  EXPECT_EQ(wrong_type.body, "Expected request with `Content-Type: application/json`");

  // One byte over kDefaultBodyLimit gives 413, even though the body is only spaces.
  auto too_long = post("application/json", std::string(kDefaultBodyLimit + 1, ' '));
  EXPECT_EQ(too_long.status, 413);

  // A syntax error gives 400 with a plain-text message.
  auto syntax = post("application/json", "{");
  EXPECT_EQ(syntax.status, 400);
  EXPECT_TRUE(syntax.body.starts_with("Failed to parse the request body as JSON: ")) << syntax.body;
  EXPECT_EQ(syntax.headers.first("content-type"), "text/plain; charset=utf-8");

  // A well-formed body of the wrong shape, a number where topic needs text, gives 422 instead of
  // 400.
  auto fit = post("application/json", R"({"topic": 5})");
  EXPECT_EQ(fit.status, 422);
  EXPECT_TRUE(fit.body.starts_with("Failed to deserialize the JSON body into the target type: "))
      << fit.body;
}

}  // namespace
}  // namespace tavro::test
