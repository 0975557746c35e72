/*
 * Starts the real program in demo mode on an empty data folder and checks the bootstrap document
 * of the seeded sample office. It then starts the program again on the same folder and checks that
 * nothing was seeded twice. The second run reuses the first run's cookie, so that bootstrap call
 * only works if the session outlives the restart. expect_sorted_members walks the whole first
 * document and holds every object's keys to strict byte order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app_test_util.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

using test::bootstrap;
using test::ProgramUnderTest;
using test::setup_cookie;

// Member names of every object, at any depth, must come in byte order.
void expect_sorted_members(const nlohmann::ordered_json& value, const std::string& where) {
  // Only objects are checked for order; arrays are descended into, and scalars end the recursion.
  if (value.is_object()) {
    std::string previous;
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) {
        // The comparison is strict, so a repeated key fails as surely as one out of order;
        // std::string compares bytes as unsigned chars.
        EXPECT_LT(previous, it.key()) << where;
      }
      previous = it.key();
      first = false;
      // The path grows as the walk descends, for example "doc.hosts[].id", so a failure names the
      // object it came from.
      expect_sorted_members(it.value(), where + "." + it.key());
    }
  } else if (value.is_array()) {
    // Every element gets the same "[]" suffix, with no index, so a failure names the list but not
    // the position.
    for (const auto& element : value) expect_sorted_members(element, where + "[]");
  }
}

TEST(PracticeSeed, DemoServeSeedsOnceAndBootstrapShowsIt) {
  test::TempFolder data;
  test::ProgramOptions options;
  options.args = {"serve", "--no-browser"};
  options.env["APP_MODE"] = "demo";
  options.env["TAVRO_DATA_DIR"] = data.path().string();
  std::string cookie;
  {
    ProgramUnderTest program(options);
    ASSERT_TRUE(program.wait_until_serving()) << program.out() << program.err();
    cookie = setup_cookie(program.port());
    auto doc = bootstrap(program.port(), cookie);
    expect_sorted_members(doc, "doc");
    // Twenty top-level members in all; the checks below look at only some of them.
    EXPECT_EQ(doc.size(), 20u);
    EXPECT_EQ(doc["mode"], "demo");
    ASSERT_EQ(doc["hosts"].size(), 5u);
    EXPECT_EQ(doc["hosts"][0]["id"], "host-1");
    EXPECT_EQ(doc["hosts"][4]["name"], "Zoom 05");
    EXPECT_EQ(doc["hosts"][4]["capacity"], 500);
    EXPECT_EQ(doc["hosts"][3]["color"], "#c27a0e");
    ASSERT_EQ(doc["meetings"].size(), 7u);
    std::set<std::string> topics;
    for (const auto& m : doc["meetings"]) {
      topics.insert(m["topic"].get<std::string>());
      EXPECT_EQ(m["status"], "confirmed");
      EXPECT_EQ(m["source"], "demo");
    }
    EXPECT_TRUE(topics.contains("Town hall perusahaan"));
    ASSERT_EQ(doc["requests"].size(), 2u);
    for (const auto& r : doc["requests"]) {
      EXPECT_EQ(r["status"], "submitted");
      EXPECT_EQ(r["data"]["host_id"], "");
      EXPECT_EQ(r["data"]["participants"], 30);
    }
    // The demo entry and the setup's own entry.
    bool demo_entry = false;
    for (const auto& a : doc["audit"]) demo_entry |= a["action"] == "Demo disiapkan";
    EXPECT_TRUE(demo_entry);
    EXPECT_EQ(doc["policy"], nlohmann::ordered_json::parse(
                                 R"({"after_minutes":10,"before_minutes":10,"horizon_days":90})"));
    EXPECT_EQ(doc["update"]["checked_at"], 0);
    // The worker queues a sync in its first cycle; in practice mode it succeeds without Zoom.
    EXPECT_TRUE(doc["last_sync"].is_null() || doc["last_sync"]["status"] == "succeeded")
        << doc["last_sync"];
    EXPECT_EQ(doc["version"], "1.0.0");
    EXPECT_EQ(doc["me"]["email"], "admin@kantor.id");
    // The program must have ended before the second block opens, so that only one program uses the
    // data folder at a time.
    program.stop(SIGINT);
  }
  {
    // Same options, same data folder: this start finds the seeded data already stored.
    ProgramUnderTest again(options);
    ASSERT_TRUE(again.wait_until_serving()) << again.out() << again.err();
    auto doc = bootstrap(again.port(), cookie);
    EXPECT_EQ(doc["hosts"].size(), 5u);
    EXPECT_EQ(doc["meetings"].size(), 7u);
    EXPECT_EQ(doc["requests"].size(), 2u);
    auto demo_entries = std::count_if(doc["audit"].begin(), doc["audit"].end(), [](const auto& a) {
      return a["action"] == "Demo disiapkan";
    });
    // One "Demo disiapkan" entry after two starts shows the second start did not seed again.
    EXPECT_EQ(demo_entries, 1);
    again.stop(SIGINT);
  }
}

}  // namespace
}  // namespace tavro::test
