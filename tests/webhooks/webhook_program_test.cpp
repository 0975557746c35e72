// The real program over loopback HTTP: Zoom's signed deliveries reach the receivers, and the
// worker takes what they stored from the inbox.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "store/pool.hpp"
#include "support/fake_zoom.hpp"
#include "support/program_runner.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

constexpr std::string_view kSecret = "rahasia-webhook-1";

// Uses the same "v0:<ts>:<body>" HMAC scheme as the fixture's sign, fixed to kSecret, so the
// program accepts these deliveries only if its connection carries the same webhook secret.
std::string sign(std::string_view ts, std::string_view body) {
  return "v0=" +
         hmac_sha256_hex({reinterpret_cast<const std::uint8_t*>(kSecret.data()), kSecret.size()},
                         "v0:" + std::string(ts) + ":" + std::string(body));
}

TEST(WebhookProgram, SignedDeliveriesAreAnsweredStoredAndProcessed) {
  FakeZoom zoom;
  TempFolder dir;
  TestDb db;
  const auto file = dir.path() / "zoom.json";
  // Writes one connection, conn-1, whose credentials match the fake Zoom and whose webhook_secret
  // is kSecret; the program reads it through ZOOM_CONNECTIONS_FILE below.
  std::ofstream(file) << nlohmann::json::array({{{"id", "conn-1"},
                                                 {"name", "Kantor"},
                                                 {"account_id", zoom.account_id},
                                                 {"client_id", zoom.client_id},
                                                 {"client_secret", zoom.client_secret},
                                                 {"webhook_secret", kSecret}}})
                             .dump();
  ProgramOptions options;
  options.args = {"serve", "--no-browser"};
  const auto data = dir.path() / "data";
  options.env["TAVRO_DATA_DIR"] = data.string();
  options.env["ZOOM_API_BASE"] = zoom.api_base();
  options.env["ZOOM_OAUTH_URL"] = zoom.oauth_url();
  options.env["ZOOM_CONNECTIONS_FILE"] = file.string();
  // Without a Postgres test database the program keeps its store under the data folder, and the
  // poll below opens that store as a SQLite file.
  if (db.is_postgres()) options.env["DATABASE_URL"] = db.url();
  ProgramUnderTest program(options);
  // The program's output and error text are printed on failure, so a start-up error is visible.
  ASSERT_TRUE(program.wait_until_serving()) << program.out() << program.err();

  auto deliver = [&](const std::string& path, const std::string& body) {
    // Stamped with the current wall-clock second, because the program runs in its own process and
    // the fixture's adjustable clock does not reach it.
    const std::string ts = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    return http_request(program.port(), "POST", path,
                        {{"Content-Type", "application/json"},
                         {"x-zm-request-timestamp", ts},
                         {"x-zm-signature", sign(ts, body)}},
                        body);
  };

  auto validated = deliver("/api/webhooks/zoom",
                           R"({"event":"endpoint.url_validation","payload":{"plainToken":"t"}})");
  EXPECT_EQ(validated.status, 200) << validated.body;
  // The comparison is exact, so key order and the absence of spaces are part of the expected
  // answer; encryptedToken is the HMAC of the plain token under the same secret.
  EXPECT_EQ(validated.body,
            R"({"encryptedToken":")" +
                hmac_sha256_hex(
                    {reinterpret_cast<const std::uint8_t*>(kSecret.data()), kSecret.size()}, "t") +
                R"(","plainToken":"t"})");

  const std::string event = R"({"event":"meeting.updated","event_ts":1,"payload":{"account_id":")" +
                            zoom.account_id + R"(","object":{"id":123}}})";
  // This delivery puts the connection id in the path, unlike the validation delivery above, and it
  // is the one expected to leave an inbox row.
  auto stored = deliver("/api/webhooks/zoom/conn-1", event);
  EXPECT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.body, R"({"received":true})");

  // Staging a secret takes a signed-in operator or administrator.
  auto staged = http_request(program.port(), "POST", "/api/webhooks/staged",
                             {{"Content-Type", "application/json"}}, R"({"secret":"abcdefgh"})");
  EXPECT_EQ(staged.status, 401);

  // The worker marks the row processed within a few cycles.
  const std::string url =
      db.is_postgres() ? db.url() : "sqlite://" + (data / "tavro.db").string() + "?mode=rw";
  auto pool = Pool::open(url).value();
  bool processed = false;
  // Polls up to 100 times, 100 ms apart, which gives the worker about ten seconds to act.
  for (int i = 0; i < 100 && !processed; ++i) {
    auto rows = pool->run("SELECT processed FROM webhook_inbox");
    // Exactly one inbox row is required, so the validation delivery must not have stored a row; a
    // failed query only counts as not yet processed.
    processed = rows && rows->rows.size() == 1 && rows->rows[0].int64(0).value() == 1;
    if (!processed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(processed);
}

}  // namespace
}  // namespace tavro::test
