#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/ostream_sink.h>
#include <nlohmann/json.hpp>

#include "accounts/users.hpp"
#include "bootstrap/bootstrap.hpp"
#include "bootstrap/bootstrap_cache.hpp"
#include "bootstrap/bootstrap_routes.hpp"
#include "core/log_install.hpp"
#include "meetings/availability.hpp"
#include "meetings/availability_routes.hpp"
#include "meetings/meeting_routes.hpp"
#include "meetings/series_routes.hpp"
#include "records/attendance.hpp"
#include "records/json.hpp"
#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "requests/request_routes.hpp"
#include "store/items.hpp"
#include "support/damaged_item.hpp"
#include "support/route_fixture.hpp"

namespace tavro::test {
namespace {

// The document is read after requests come in through their own route.
class BootstrapRoutes : public RouteFixture {
 protected:
  BootstrapRoutes() {
    register_bootstrap_routes(router_, state_);
    register_request_routes(router_, state_);
    router_.check_guards();
  }
};

TEST_F(BootstrapRoutes, BootstrapCarriesEverythingInByteOrder) {
  const std::string id = submit();
  Operation older;
  older.id = "op-a";
  older.action = OperationAction::sync;
  older.status = OperationStatus::succeeded;
  older.created_at = 5;
  older.updated_at = 7;
  older.payload = nlohmann::json(nullptr).get<OperationPayload>();
  Operation newer = older;
  newer.id = "op-b";
  newer.status = OperationStatus::uncertain;
  newer.created_at = 9;
  store("operation", older.id, older);
  store("operation", newer.id, newer);
  Meeting meeting;
  meeting.id = "m-\xC3\xA9";
  meeting.input.topic = "Rapat \"akhir\", tahun";
  meeting.input.host_id = "h1";
  store("meeting", meeting.id, meeting);
  Attendance attendance;
  attendance.meeting_id = meeting.id;
  attendance.status = AttendanceStatus::ready;
  attendance.actual_start = 100;
  store("attendance", meeting.id, attendance);
  auto r = call("GET", "/api/bootstrap");
  ASSERT_EQ(r.status, 200) << r.body;
  auto doc = nlohmann::ordered_json::parse(body_text(r));
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "attendance", "audit",     "connections", "host_actions", "host_fresh_seconds",
                "hosts",      "last_sync", "me",          "meetings",     "mode",
                "operations", "org",       "policy",      "requests",     "server_time",
                "syncing",    "update",    "version",     "webhook_base", "zoom_simulated"}));
  EXPECT_EQ(doc["mode"], "live");
  EXPECT_EQ(doc["hosts"].size(), 4u);
  EXPECT_EQ(doc["requests"][0]["id"], id);
  EXPECT_EQ(doc["last_sync"],
            nlohmann::ordered_json::parse(R"({"at":7,"error":"","status":"succeeded"})"));
  EXPECT_EQ(doc["syncing"], false);
  EXPECT_EQ(doc["operations"][0]["id"], "op-b");
  EXPECT_EQ(doc["server_time"], now());
  EXPECT_EQ(doc["update"]["checked_at"], 0);
  EXPECT_EQ(doc["me"]["role"], "admin");
  EXPECT_EQ(doc["zoom_simulated"], false);
  EXPECT_EQ(doc["host_fresh_seconds"], 600);
  // Meetings and attendance are written record by record: the same value form as the others.
  const auto meetings = list_items<Meeting>(pool(), "meeting").value();
  ASSERT_EQ(doc["meetings"].size(), meetings.size());
  for (std::size_t i = 0; i < meetings.size(); ++i) {
    EXPECT_EQ(doc["meetings"][i].dump(),
              nlohmann::ordered_json::parse(dump_json(meeting_to_value(meetings[i]))).dump());
  }
  EXPECT_EQ(doc["meetings"].back()["topic"], "Rapat \"akhir\", tahun");
  EXPECT_EQ(doc["attendance"].dump(),
            R"([{"actual_end":null,"actual_start":100,"meeting_id":"m-é","status":"ready",)"
            R"("total_minutes":0,"unique":0}])");

  // An unreadable meeting fails the whole document.
  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(put_item_text(*tx, "meeting", "broken", "{").has_value());
  ASSERT_TRUE(tx->commit().has_value());
  auto broken = call("GET", "/api/bootstrap");
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(body_of(broken)["error"], "Format data tidak valid");
}

// Attendance rows are copied in from Zoom's reports and only summarised here: one whose body no
// longer reads is left out, and the board loads with every other summary. Each damaged body is
// reported once, however many polls build the document again after other writes.
TEST_F(BootstrapRoutes, UnreadableAttendanceIsLeftOutAndReportedOnce) {
  for (const char* meeting_id : {"m-a", "m-c"}) {
    Attendance attendance;
    attendance.meeting_id = meeting_id;
    attendance.status = AttendanceStatus::ready;
    attendance.total_minutes = 45;
    store("attendance", meeting_id, attendance);
  }
  struct Damage {
    const char* name;
    const char* body;
  };
  const Damage damages[] = {
      {"not JSON", R"({"meeting_id":"m-b","status":)"},
      {"a required key missing", R"({"meeting_id":"m-b","status":"ready"})"},
      {"a value of the wrong type",
       R"({"meeting_id":"m-b","status":"ready","attempts":0,"next_at":0,"uuid":"",)"
       R"("participants":[],"unique":"dua","total_minutes":0,"actual_start":null,)"
       R"("actual_end":null,"error":"","fetched_at":0})"},
  };
  std::ostringstream log;
  install_logging(default_log_filter(), false,
                  std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  int written = 0;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    damage_item(pool(), "attendance", "m-b", d.body);
    // Two polls, each after a write, so that each builds the document afresh.
    for (int poll = 0; poll < 2; ++poll) {
      const std::string meeting_id = fmt::format("m-baru-{}", ++written);
      Meeting meeting;
      meeting.id = meeting_id;
      meeting.input.host_id = "h1";
      store("meeting", meeting.id, meeting);
      auto r = call("GET", "/api/bootstrap");
      ASSERT_EQ(r.status, 200) << r.body;
      const auto doc = body_of(r);
      EXPECT_EQ(doc["meetings"].back()["id"], meeting_id);
      std::vector<std::string> summarised;
      for (const auto& a : doc["attendance"]) summarised.push_back(a["meeting_id"]);
      EXPECT_EQ(summarised, (std::vector<std::string>{"m-a", "m-c"}));
      EXPECT_EQ(doc["attendance"][0]["total_minutes"], 45);
    }
  }
  uninstall_logging();
  std::vector<std::string> reports;
  std::istringstream lines(log.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("id=m-b") != std::string::npos) reports.push_back(line);
  }
  ASSERT_EQ(reports.size(), std::size(damages)) << log.str();
  for (const auto& line : reports) {
    EXPECT_NE(line.find("WARN unreadable record left out of the document kind=attendance id=m-b"),
              std::string::npos)
        << line;
  }
}

// The records the staff work on are not left out: one that does not read fails the document,
// whichever kind it is, rather than a board that silently lacks it. (The newest audit entries and
// operations are found by their time through an index, so only a body whose time reads is met.)
TEST_F(BootstrapRoutes, AnUnreadableRecordOfAListedKindFailsTheDocument) {
  struct Case {
    const char* kind;
    const char* body;
  };
  const Case cases[] = {
      {"meeting", R"({"id":"zz")"},
      {"host", R"({"id":"zz"})"},
      {"request", "[1,2]"},
      {"audit", R"({"id":"zz","at":5,"action":7})"},
      {"operation", R"({"id":"zz","created_at":5})"},
      {"connection", "{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    damage_item(pool(), c.kind, "zz", c.body);
    auto r = call("GET", "/api/bootstrap");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(body_of(r)["error"], "Format data tidak valid");
    drop_item(pool(), c.kind, "zz");
    EXPECT_EQ(call("GET", "/api/bootstrap").status, 200);
  }
}

TEST_F(BootstrapRoutes, BootstrapKeepsTheNewestHundredAuditEntries) {
  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(put_item(*tx, "audit", fmt::format("a{:03}", i),
                         nlohmann::json{{"id", fmt::format("a{:03}", i)},
                                        {"at", i / 2},
                                        {"action", "x"},
                                        {"detail", ""},
                                        {"actor", ""}})
                    .has_value());
  }
  ASSERT_TRUE(tx->commit().has_value());
  auto doc = body_of(call("GET", "/api/bootstrap"));
  ASSERT_EQ(doc["audit"].size(), 100u);
  EXPECT_EQ(doc["audit"][0]["id"], "a148");
  EXPECT_EQ(doc["audit"][1]["id"], "a149");
  EXPECT_EQ(doc["audit"][99]["at"], 25);
}

// Polls with nothing written in between share one built document: each still carries its own
// server_time, and whatever is written after one poll is in the next, through a route or not.
TEST_F(BootstrapRoutes, UnchangedPollsShareTheDocumentAndAWriteShowsAtOnce) {
  const std::string first_request = submit();
  auto first = body_of(call("GET", "/api/bootstrap"));
  set_now(now() + 90);
  auto again = body_of(call("GET", "/api/bootstrap"));
  EXPECT_EQ(again["server_time"], now());
  EXPECT_EQ(first["server_time"], now() - 90);
  again["server_time"] = first["server_time"];
  EXPECT_EQ(again, first);
  EXPECT_EQ(again["me"]["role"], "admin");

  const std::string second_request = submit();
  auto after_route = body_of(call("GET", "/api/bootstrap"));
  ASSERT_EQ(after_route["requests"].size(), 2u);

  Meeting meeting;
  meeting.id = "m-baru";
  meeting.input.topic = "Rapat baru";
  meeting.input.host_id = "h1";
  store("meeting", meeting.id, meeting);
  auto after_store = body_of(call("GET", "/api/bootstrap"));
  ASSERT_EQ(after_store["meetings"].size(), after_route["meetings"].size() + 1);
  EXPECT_EQ(after_store["meetings"].back()["id"], "m-baru");
}

// The document is built once per data version: polls with nothing written in between share it,
// and a write made outside any route still makes the next poll build again.
TEST_F(BootstrapRoutes, CacheBuildsOncePerDataVersion) {
  submit();
  BootstrapCache cache;
  const CurrentUser admin{"u1", "admin@kantor.id", "Admin", Role::admin};
  ASSERT_TRUE(cache.answer(state_, admin));
  ASSERT_TRUE(cache.answer(state_, admin));
  set_now(now() + 90);
  ASSERT_TRUE(cache.answer(state_, admin));
  EXPECT_EQ(cache.builds(), 1u);

  Meeting meeting;
  meeting.id = "m-baru";
  meeting.input.topic = "Rapat baru";
  meeting.input.host_id = "h1";
  store("meeting", meeting.id, meeting);
  auto after = cache.answer(state_, admin);
  ASSERT_TRUE(after);
  EXPECT_EQ(cache.builds(), 2u);
  EXPECT_NE(join_pieces(*after).find("\"m-baru\""), std::string::npos);
}

// One built document answers every signed-in user with their own identity.
TEST_F(BootstrapRoutes, OneDocumentAnswersEachUserAsThemselves) {
  submit();
  auto doc = build_bootstrap_document(state_);
  ASSERT_TRUE(doc) << doc.error().message;
  const CurrentUser admin{"u1", "admin@kantor.id", "Admin", Role::admin};
  const CurrentUser operator_{"u2", "op@kantor.id", "Operator \"Satu\"", Role::operator_};
  auto for_admin = nlohmann::json::parse(join_pieces(bootstrap_answer_pieces(*doc, admin, 11)));
  auto for_operator =
      nlohmann::json::parse(join_pieces(bootstrap_answer_pieces(*doc, operator_, 12)));
  EXPECT_EQ(for_admin["me"], user_identity_json(admin));
  EXPECT_EQ(for_operator["me"], user_identity_json(operator_));
  EXPECT_EQ(for_admin["server_time"], 11);
  EXPECT_EQ(for_operator["server_time"], 12);
  for_operator["me"] = for_admin["me"];
  for_operator["server_time"] = 11;
  EXPECT_EQ(for_operator, for_admin);
}

// What happens between two polls of one cache, through a route or on the store.
enum class Between {
  availability,
  series_preview,
  booking,
  refused_booking,  // the slot of the meeting booked before the first poll
  dropped_write,    // a write transaction given up after it wrote
  other_program,    // a write through a second pool on the same database
};

struct BetweenPolls {
  const char* name;
  Between between;
  bool builds_again;
  std::int64_t counter_step;  // the lock counter still counts every committed transaction
  const char* shows;          // text the second answer carries, when not null
};

const BetweenPolls kBetweenPolls[] = {
    {"Availability", Between::availability, false, 1, nullptr},
    {"SeriesPreview", Between::series_preview, false, 1, nullptr},
    {"Booking", Between::booking, true, 1, "\"Rapat kedua\""},
    {"RefusedBooking", Between::refused_booking, false, 0, nullptr},
    {"DroppedWrite", Between::dropped_write, false, 0, nullptr},
    {"WriteOfAnotherProgram", Between::other_program, true, 1, "\"m-lain\""},
};

class BootstrapBetweenPolls : public BootstrapRoutes,
                              public ::testing::WithParamInterface<BetweenPolls> {
 protected:
  BootstrapBetweenPolls() {
    register_availability_routes(router_, state_);
    register_meeting_routes(router_, state_);
    register_series_routes(router_, state_);
    router_.check_guards();
  }

  void book(const std::string& key, std::int64_t start, const std::string& topic, int status) {
    auto value = to_value(input("h1", start, 3600, topic));
    value["idempotency_key"] = key;
    auto r = call("POST", "/api/meetings", value.dump());
    EXPECT_EQ(r.status, status) << r.body;
  }

  void run(Between between) {
    switch (between) {
      case Between::availability: {
        auto r = call("GET",
                      fmt::format("/api/availability?start_at={}&end_at={}&participants=5",
                                  nine() + 7200, nine() + 10800),
                      "", false);
        EXPECT_EQ(r.status, 200) << r.body;
        break;
      }
      case Between::series_preview: {
        auto r = call("POST", "/api/series/preview",
                      fmt::format(R"({{"start_at":{},"end_at":{},"participants":5,)"
                                  R"("recurrence":{{"kind":"daily","count":3}}}})",
                                  nine(), nine() + 3600));
        EXPECT_EQ(r.status, 200) << r.body;
        break;
      }
      case Between::booking:
        return book("kunci-kedua", nine() + 7200, "Rapat kedua", 200);
      case Between::refused_booking:
        return book("kunci-ketiga", nine(), "Rapat bentrok", 409);
      case Between::dropped_write: {
        auto tx = begin_write(pool());
        ASSERT_TRUE(tx.has_value());
        ASSERT_TRUE(put_item_text(*tx, "meeting", "m-batal", "{}").has_value());
        break;
      }
      case Between::other_program: {
        auto other = db_.connect();
        Meeting meeting;
        meeting.id = "m-lain";
        meeting.input.host_id = "h2";
        auto tx = begin_write(*other);
        ASSERT_TRUE(tx.has_value());
        ASSERT_TRUE(put_item(*tx, "meeting", meeting.id, meeting).has_value());
        ASSERT_TRUE(tx->commit().has_value());
        break;
      }
    }
  }
};

// The document is built again exactly when data may have changed: the availability and the
// series preview hold a write transaction and commit it, yet the next poll answers from the
// cache; a booking, or a write of another program on the same database, makes it build again.
TEST_P(BootstrapBetweenPolls, BuildsAgainOnlyAfterAWrite) {
  const auto& c = GetParam();
  book("kunci-pertama", nine(), "Rapat pertama", 200);
  BootstrapCache cache;
  const CurrentUser admin{"u1", "admin@kantor.id", "Admin", Role::admin};
  ASSERT_TRUE(cache.answer(state_, admin));
  const auto counter = lock_counter();
  run(c.between);
  EXPECT_EQ(lock_counter(), counter + c.counter_step);
  auto after = cache.answer(state_, admin);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(cache.builds(), c.builds_again ? 2u : 1u);
  if (c.shows) {
    EXPECT_NE(join_pieces(*after).find(c.shows), std::string::npos);
  }
  ASSERT_TRUE(cache.answer(state_, admin));
  EXPECT_EQ(cache.builds(), c.builds_again ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(BootstrapRoutes, BootstrapBetweenPolls, ::testing::ValuesIn(kBetweenPolls),
                         [](const auto& info) { return std::string(info.param.name); });

// Polls while writers and availability requests commit in other threads: a poll that begins
// after a write's commit returned carries that write, whatever it finds cached.
TEST_F(BootstrapRoutes, PollAfterACommittedWriteCarriesIt) {
  constexpr int kWriters = 2;
  constexpr int kWrites = 12;
  constexpr int kLookers = 2;
  constexpr int kLooks = 25;
  constexpr int kPollers = 2;
  const auto meeting_id = [](int writer, int i) { return fmt::format("w{}-{}", writer, i); };
  BootstrapCache cache;
  const CurrentUser admin{"u1", "admin@kantor.id", "Admin", Role::admin};
  std::array<std::atomic<int>, kWriters> written{};
  std::atomic<int> writers_left{kWriters};
  std::atomic<int> failures{0};
  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        Meeting meeting;
        meeting.id = meeting_id(w, i);
        meeting.input.host_id = "h1";
        auto tx = begin_write(pool());
        if (!tx || !put_item(*tx, "meeting", meeting.id, meeting) || !tx->commit()) ++failures;
        written[w] = i + 1;
      }
      --writers_left;
    });
  }
  for (int l = 0; l < kLookers; ++l) {
    threads.emplace_back([&] {
      for (int i = 0; i < kLooks; ++i) {
        if (!compute_availability(pool(), {nine(), nine() + 3600, 5, {}}, SyncPeriod{})) ++failures;
      }
    });
  }
  for (int p = 0; p < kPollers; ++p) {
    threads.emplace_back([&] {
      bool last = false;
      while (!last) {
        last = writers_left == 0;
        std::array<int, kWriters> seen_written{};
        for (int w = 0; w < kWriters; ++w) seen_written[w] = written[w];
        auto answer = cache.answer(state_, admin);
        if (!answer) {
          ++failures;
          return;
        }
        const auto doc = nlohmann::json::parse(join_pieces(*answer));
        std::set<std::string> ids;
        for (const auto& m : doc["meetings"]) {
          ids.insert(m["id"].get<std::string>());
        }
        for (int w = 0; w < kWriters; ++w) {
          for (int i = 0; i < seen_written[w]; ++i) missing += ids.count(meeting_id(w, i)) == 0;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  // Once everything has settled, polls share one document again.
  ASSERT_TRUE(cache.answer(state_, admin));
  const auto builds = cache.builds();
  ASSERT_TRUE(cache.answer(state_, admin));
  EXPECT_EQ(cache.builds(), builds);
}

}  // namespace
}  // namespace tavro::test
