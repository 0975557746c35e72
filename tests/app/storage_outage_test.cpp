// A database outage under a signed-in session, through the real program on a PostgreSQL server of
// the test's own that is stopped and started again under it: while the server is down, the
// session's and the token's requests are answered with the storage error, never as a signed-out
// caller, and the same cookie and token work again once it is back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_test_util.hpp"
#include "support/pg_cluster.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kStorageFailed = R"({"error":"Penyimpanan gagal; coba kembali"})";

class StorageOutage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cluster_.failure().empty()) GTEST_FAIL() << cluster_.failure();
  }

  ProgramOptions serve() {
    ProgramOptions o;
    o.args = {"serve", "--no-browser"};
    o.env["APP_MODE"] = "demo";
    o.env["DATABASE_URL"] = cluster_.url();
    o.env["SECRET_KEY"] = std::string(63, '0') + "b";
    return o;
  }

  ThrowawayCluster cluster_;
};

TEST_F(StorageOutage, SessionAndTokenAreAnsweredWithTheStorageErrorWhileTheDatabaseIsDown) {
  ProgramUnderTest program(serve());
  ASSERT_TRUE(program.wait_until_serving(60s)) << program.err();
  const auto port = program.port();
  const std::string cookie = setup_cookie(port);
  ASSERT_FALSE(cookie.empty());
  const std::vector<std::pair<std::string, std::string>> session = {
      {"Content-Type", "application/json"}, {"Cookie", cookie}};

  auto created = http_request(port, "POST", "/api/tokens", session,
                              R"({"name":"Integrasi","scopes":["read"]})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::vector<std::pair<std::string, std::string>> bearer = {
      {"Authorization",
       "Bearer " + nlohmann::json::parse(created.body)["token"].get<std::string>()}};

  auto book = [&](const std::string& key) {
    return http_request(port, "POST", "/api/meetings", session,
                        practice_booking_body("Rapat saat basis data mati", 3, key).dump());
  };
  auto bootstrap_read = [&] { return http_request(port, "GET", "/api/bootstrap", session); };
  auto token_read = [&] { return http_request(port, "GET", "/api/v1/meetings", bearer); };
  ASSERT_EQ(bootstrap_read().status, 200);
  ASSERT_EQ(token_read().status, 200);

  ASSERT_TRUE(cluster_.stop());
  for (const auto& [what, answer] : {std::pair{"GET /api/bootstrap", bootstrap_read()},
                                     std::pair{"POST /api/meetings", book("basis-data-mati-1")},
                                     std::pair{"GET /api/v1/meetings", token_read()}}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(answer.status, 500) << answer.body;
    EXPECT_EQ(answer.body, kStorageFailed);
  }

  // Back again: the same cookie and token, and the booking that failed goes through.
  ASSERT_TRUE(cluster_.start());
  int status = 0;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
    status = bootstrap_read().status;
    if (status != 500) break;
  }
  EXPECT_EQ(status, 200);
  auto booked = book("basis-data-mati-1");
  EXPECT_EQ(booked.status, 200) << booked.body;
  EXPECT_EQ(token_read().status, 200);
  EXPECT_EQ(program.stop(SIGINT), 0) << program.err();
}

}  // namespace
}  // namespace tavro::test
