// The sync period an office sets (SYNC_INTERVAL_SECONDS) reaches every judgement of whether a
// host's schedule is fresh enough in the running program: the booking, the availability answer,
// the public host list and the limit the staff document hands the UI's badges.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_test_util.hpp"
#include "store/pool.hpp"
#include "support/damaged_item.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;
using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class SyncPeriodProgram : public ::testing::Test {
 protected:
  void start(std::optional<std::string> period) {
    ProgramOptions o;
    o.args = {"serve", "--no-browser"};
    o.env["TAVRO_DATA_DIR"] = data_.path().string();
    o.env["SECRET_KEY"] = std::string(63, '0') + "e";
    o.env["APP_MODE"] = "demo";
    o.env["SYNC_INTERVAL_SECONDS"] = period;
    program_ = std::make_unique<ProgramUnderTest>(o);
    ASSERT_TRUE(program_->wait_until_serving(60s)) << program_->err();
    cookie_ = setup_cookie(program_->port());
    ASSERT_FALSE(cookie_.empty());
    auto pool = connect_database("sqlite://" + (data_.path() / "tavro.db").string());
    ASSERT_TRUE(pool) << pool.error().text;
    pool_ = *pool;
    // The sync pass of the start has run: no other comes within the test.
    for (int i = 0; i < 300; ++i) {
      auto doc = bootstrap(program_->port(), cookie_);
      if (!doc["last_sync"].is_null() && doc["syncing"] == false) break;
      std::this_thread::sleep_for(100ms);
    }
    auto token = http_request(program_->port(), "POST", "/api/tokens", session(),
                              R"({"name":"Dasbor","scopes":["read"]})");
    ASSERT_EQ(token.status, 201) << token.body;
    bearer_ = {{"Authorization",
                "Bearer " + nlohmann::json::parse(token.body)["token"].get<std::string>()}};
  }

  RequestHeaders session() const {
    return {{"Content-Type", "application/json"}, {"Cookie", cookie_}};
  }

  // The practice host "host-1" as last synced `ago` seconds before now, written past the
  // program as a sync long ago would have left it.
  void synced_ago(std::int64_t ago) {
    auto rows = pool_->run("SELECT body FROM items WHERE kind='host' AND id='host-1'");
    ASSERT_TRUE(rows && rows->rows.size() == 1);
    auto host = nlohmann::json::parse(rows->rows[0].text(0).value());
    host["last_sync"] = unix_now() - ago;
    damage_item(*pool_, "host", "host-1", host.dump());
  }

  // Whether the availability answer offers host-1 for the hour the booking asks, and why.
  std::string availability_of_host(const nlohmann::json& booking) {
    auto answer = http_request(
        program_->port(), "GET",
        fmt::format("/api/availability?start_at={}&end_at={}&participants=12",
                    booking["start_at"].get<std::int64_t>(), booking["end_at"].get<std::int64_t>()),
        session());
    EXPECT_EQ(answer.status, 200) << answer.body;
    const auto entries = nlohmann::json::parse(answer.body);
    for (const auto& e : entries) {
      if (e["host"]["id"] == "host-1") return e["reason"].get<std::string>();
    }
    return "(not listed)";
  }

  std::string public_status_of_host() {
    auto answer = http_request(program_->port(), "GET", "/api/v1/hosts", bearer_);
    EXPECT_EQ(answer.status, 200) << answer.body;
    const auto doc = nlohmann::json::parse(answer.body);
    for (const auto& h : doc["hosts"]) {
      if (h["id"] == "host-1") return h["status"].get<std::string>();
    }
    return "(not listed)";
  }

  ClientResponse book(int days, const std::string& key) {
    return http_request(program_->port(), "POST", "/api/meetings", session(),
                        practice_booking_body("Rapat " + key, days, key).dump());
  }

  TempDir data_;
  std::unique_ptr<ProgramUnderTest> program_;
  std::shared_ptr<Pool> pool_;
  std::string cookie_;
  RequestHeaders bearer_;
};

constexpr std::string_view kAvailable = "Jadwal tersedia dan kapasitas sesuai";
constexpr std::string_view kStale = "Jadwal perlu disinkronkan";

TEST_F(SyncPeriodProgram, AnHourlySyncBooksAHostSyncedFifteenMinutesAgo) {
  ASSERT_NO_FATAL_FAILURE(start("3600"));
  EXPECT_EQ(bootstrap(program_->port(), cookie_)["host_fresh_seconds"], 3900);

  ASSERT_NO_FATAL_FAILURE(synced_ago(900));
  EXPECT_EQ(availability_of_host(practice_booking_body("x", 3, "x")), kAvailable);
  EXPECT_EQ(public_status_of_host(), "ready");
  auto booked = book(3, "sinkron-jam-1");
  EXPECT_EQ(booked.status, 200) << booked.body;

  // No sync for over two periods: the sync has stopped, and the host waits for the next one.
  ASSERT_NO_FATAL_FAILURE(synced_ago(7300));
  EXPECT_EQ(availability_of_host(practice_booking_body("x", 4, "x")), kStale);
  EXPECT_EQ(public_status_of_host(), "sync_pending");
  auto refused = book(4, "sinkron-jam-2");
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(refused.body, R"({"error":"Jadwal perlu disinkronkan"})");
}

TEST_F(SyncPeriodProgram, TheDefaultPeriodKeepsTenMinutes) {
  ASSERT_NO_FATAL_FAILURE(start(std::nullopt));
  EXPECT_EQ(bootstrap(program_->port(), cookie_)["host_fresh_seconds"], 600);

  ASSERT_NO_FATAL_FAILURE(synced_ago(900));
  EXPECT_EQ(availability_of_host(practice_booking_body("x", 3, "x")), kStale);
  EXPECT_EQ(public_status_of_host(), "sync_pending");
  EXPECT_EQ(book(3, "sinkron-bawaan-1").status, 409);
}

}  // namespace
}  // namespace tavro::test
