/*
 * Tests the route that stages a webhook secret ahead of a connection. stage() posts a JSON body,
 * as staff unless told otherwise, and the tests check the token rule, the 48-hour lifetime counted
 * from the latest staging, the removal of expired items when another secret is staged, and
 * refusals that leave the store untouched.
 */
#include <gtest/gtest.h>

#include "store/vault.hpp"
#include "webhooks/webhook_fixture.hpp"

namespace tavro::test {
namespace {

using test::WebhookFixture;

Response stage(WebhookFixture& f, const nlohmann::json& body, bool staff = true,
               std::string type = "application/json") {
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", type}};
  // X-Test-Staff lets the request past the session check; without it the route answers 401.
  if (staff) headers.emplace_back("X-Test-Staff", "1");
  return f.post("/api/webhooks/staged", body.dump(), headers);
}

TEST(StagedSecrets, TokenRule) {
  WebhookFixture f;
  struct Case {
    std::string secret;
    bool accepted;
  };
  // After trimming outer whitespace, U+3000 and newline included, a secret must be 8 to 200
  // characters, counted as characters rather than bytes, with no space, tab or no-break space
  // inside.
  const std::vector<Case> cases = {
      {std::string(7, 'a'), false},
      {std::string(8, 'a'), true},
      {std::string(200, 'b'), true},
      {std::string(201, 'c'), false},
      {"  \t" + std::string(8, 'd') + "\u3000\n", true},
      {"abcd efgh", false},
      {"abcd\tefgh", false},
      {"abcd\u00a0efgh", false},
      {"\u00e9\u00e9\u00e9\u00e9", true},  // four characters, eight bytes
      {"\u00e9\u00e9\u00e9", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = stage(f, {{"secret", c.secret}});
    if (c.accepted) {
      EXPECT_EQ(r.status, 200) << c.secret;
      EXPECT_EQ(r.body, R"({"expires_in":172800,"staged":true})");
    } else {
      EXPECT_EQ(r.status, 400) << c.secret;
      EXPECT_EQ(nlohmann::json::parse(r.body)["error"], "Secret Token tidak valid");
    }
  }
  // Trimmed before it is hashed and sealed.
  auto items = f.items("webhook_pending");
  // Four cases are accepted: 8 a's, 200 b's, the trimmed d's and the four é's.
  ASSERT_EQ(items.size(), 4u);
  bool found = false;
  for (const auto& item : items) {
    if (item["id"] == sha256_hex(std::string(8, 'd'))) {
      found = true;
      EXPECT_EQ(open_secret(*f.state.vault, item["secret"].get<std::string>()).value(),
                std::string(8, 'd'));
    }
  }
  EXPECT_TRUE(found);
}

TEST(StagedSecrets, RestagingRestartsTheLifetimeAndExpiredItemsGo) {
  WebhookFixture f;
  ASSERT_EQ(stage(f, {{"secret", "token-lama-1"}}).status, 200);
  *f.now += 100;
  ASSERT_EQ(stage(f, {{"secret", "token-baru-1"}}).status, 200);
  *f.now += 1;
  // Restaging token-lama-1 replaces its item with created_at at the new now, and the extra member
  // is not stored.
  ASSERT_EQ(stage(f, {{"secret", "token-lama-1"}, {"extra", 1}}).status, 200);
  auto items = f.items("webhook_pending");
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    const std::int64_t expected =
        item["id"] == sha256_hex("token-lama-1") ? f.now->load() : f.now->load() - 1;
    EXPECT_EQ(item["created_at"], expected);
    EXPECT_EQ(item.size(), 3u);
  }
  // token-baru-1 is now exactly 48 hours old, token-lama-1 one second younger.
  *f.now += 172'799;
  // Staging removes items whose age has reached 172'800 seconds: token-baru-1, staged at start +
  // 100, is that old at start + 172'900 and goes, while token-lama-1 stays and token-ketiga joins
  // it.
  ASSERT_EQ(stage(f, {{"secret", "token-ketiga"}}).status, 200);
  items = f.items("webhook_pending");
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) EXPECT_NE(item["id"], sha256_hex("token-baru-1"));
}

TEST(StagedSecrets, RefusalsStoreNothing) {
  WebhookFixture demo(AppMode::demo);
  auto r = stage(demo, {{"secret", "token-valid"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(nlohmann::json::parse(r.body)["error"], "Webhook tidak aktif pada mode latihan");
  EXPECT_TRUE(demo.items("webhook_pending").empty());

  WebhookFixture f;
  // The route sits behind the operator-or-administrator session check.
  EXPECT_EQ(stage(f, {{"secret", "token-valid"}}, false).status, 401);
  EXPECT_EQ(stage(f, {{"secret", "token-valid"}}, true, "text/plain").status, 415);
  // A secret that is not a string, or no secret member at all, is refused with some status of 400
  // or above.
  EXPECT_GE(stage(f, {{"secret", 12345678}}).status, 400);
  EXPECT_GE(stage(f, nlohmann::json::object()).status, 400);
  EXPECT_TRUE(f.items("webhook_pending").empty());
}

}  // namespace
}  // namespace tavro::test
