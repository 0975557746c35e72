// The one-program lock on PostgreSQL, through the real program on a server of the test's own
// that is restarted under it: the lock lasts as long as the program serves.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "store/instance_lock.hpp"
#include "store/postgres_connection.hpp"
#include "support/pg_cluster.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kInUse = "Basis data ini sedang dipakai oleh Tavro Meeting lain.";

// The sessions holding the program's lock; pg_locks shows a 64-bit key as its two halves.
constexpr std::string_view kHoldersSql =
    "SELECT pid FROM pg_locks WHERE locktype='advisory' AND granted AND classid::bigint=$1 "
    "AND objid::bigint=$2 AND objsubid=1";
const std::vector<DbParam> kKeyHalves = {kInstanceLockKey >> 32, kInstanceLockKey & 0xffffffff};

class PostgresLock : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cluster_.failure().empty()) GTEST_FAIL() << cluster_.failure();
  }

  ProgramOptions serve(const std::string& folder) {
    ProgramOptions o;
    o.args = {"serve", "--no-browser"};
    o.env["TAVRO_DATA_DIR"] = (dir_.path() / folder).string();
    o.env["DATABASE_URL"] = cluster_.url();
    o.env["SECRET_KEY"] = std::string(63, '0') + "a";
    return o;
  }

  // The pids of the sessions that hold the lock now; empty while the server is unreachable.
  std::vector<std::int64_t> holders() {
    std::vector<std::int64_t> out;
    auto conn = open_postgres(cluster_.url(), 10);
    if (!conn) return out;
    auto rows = (*conn)->run(kHoldersSql, kKeyHalves);
    if (!rows) return out;
    for (const auto& row : rows->rows) out.push_back(row.int64(0).value());
    return out;
  }

  // Waits (bounded) until exactly one session holds the lock.
  bool held_once() {
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
      if (holders().size() == 1) return true;
    }
    return false;
  }

  ThrowawayCluster cluster_;
  TempFolder dir_;
};

TEST_F(PostgresLock, RestartedServerGivesTheLockBackToTheServingProgram) {
  ProgramUnderTest first(serve("first"));
  ASSERT_TRUE(first.wait_until_serving()) << first.err();
  ASSERT_TRUE(held_once());

  ASSERT_TRUE(cluster_.restart_fast());
  EXPECT_TRUE(held_once()) << "the lock was not taken again after the restart";
  ProgramUnderTest second(serve("second"));
  EXPECT_EQ(second.wait(60s).value_or(-1), 1);
  EXPECT_NE(second.err().find(kInUse), std::string::npos) << second.err();

  // The first one keeps serving, on new connections, and stops as usual.
  EXPECT_TRUE(first.wait_until_serving()) << first.err();
  EXPECT_EQ(first.stop(SIGINT), 0) << first.err();
}

TEST_F(PostgresLock, ProgramThatLostTheLockToAnotherStops) {
  ProgramUnderTest first(serve("first"));
  ASSERT_TRUE(first.wait_until_serving()) << first.err();
  ASSERT_TRUE(held_once());

  // The lock's session ends, and another holder is first in line for the lock.
  auto other = open_postgres(cluster_.url(), 10);
  ASSERT_TRUE(other.has_value()) << other.error().text;
  const auto pid = holders().at(0);
  ASSERT_TRUE((*other)->run("SELECT pg_terminate_backend($1)", {pid}).has_value());
  auto locked = (*other)->run("SELECT pg_advisory_lock($1)", {kInstanceLockKey});
  ASSERT_TRUE(locked.has_value()) << locked.error().text;

  EXPECT_EQ(first.wait(60s).value_or(-1), 1) << "still serving beside the other holder";
  EXPECT_NE(first.err().find("Tavro Meeting lain mulai memakai basis data ini"), std::string::npos)
      << first.err();
  EXPECT_NE(first.err().find("Program ini berhenti"), std::string::npos) << first.err();
}

}  // namespace
}  // namespace tavro::test
