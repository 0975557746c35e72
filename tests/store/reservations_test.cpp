#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/items.hpp"
#include "store/reservations.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using test::TestDb;

struct Row {
  std::string id, meeting_id, host_id;
  std::int64_t start_at, end_at;
  friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rows(Pool& pool) {
  std::vector<Row> out;
  for (const auto& r : pool.run("SELECT id,meeting_id,host_id,start_at,end_at FROM reservations "
                                "ORDER BY id COLLATE \"C\"")
                           .value()
                           .rows) {
    out.push_back({r.text(0).value(), r.text(1).value(), r.text(2).value(), r.int64(3).value(),
                   r.int64(4).value()});
  }
  return out;
}

struct Input {
  std::string host_id;
  std::int64_t start_at, end_at;
};
struct Gaps {
  std::int64_t before_minutes, after_minutes;
};

TEST(Reservations, SpanIsWidenedByThePolicyGaps) {
  TestDb db;
  auto pool = db.connect();
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(insert_reservation(tx, "r1", "m1", Input{"h1", 32400, 36000}, Gaps{10, 10}));
  ASSERT_TRUE(insert_reservation(tx, "r2", "m2", Input{"h1", 36000, 39600}, Gaps{0, 0}));
  ASSERT_TRUE(insert_reservation(tx, "r3", "m3", Input{"h2", 500, 500}, Gaps{10, 10}));
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(rows(*pool), (std::vector<Row>{{"r1", "m1", "h1", 31800, 36600},
                                           {"r2", "m2", "h1", 36000, 39600},
                                           {"r3", "m3", "h2", -100, 1100}}));
}

TEST(Reservations, EmptySpanDuplicateIdAndOverflowFailAndRollBack) {
  TestDb db;
  auto pool = db.connect();
  const ApiError storage{ErrorKind::storage, "Penyimpanan gagal; coba kembali"};
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* what;
    ReservationInput second;
  } cases[] = {
      {"empty span", {"h1", 500, 500, 0, 0}},
      {"reversed span", {"h1", 600, 500, 0, 0}},
      {"duplicate id", {"h1", 0, 100, 0, 0}},
      {"overflowing end", {"h1", 0, kMax - 10, 0, 1}},
      {"overflowing gap", {"h1", 0, 100, kMax / 2, 0}},
  };
  for (const auto& c : cases) {
    {
      auto tx = begin_write(*pool).value();
      ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
      ASSERT_TRUE(insert_reservation(tx, "r1", "m1", ReservationInput{"h1", 0, 100, 0, 0}));
      auto r = insert_reservation(tx, std::string_view(c.what) == "duplicate id" ? "r1" : "r2",
                                  "m1", c.second);
      // The row goes to PostgreSQL with the next statement, so the server's refusal may show
      // only there; the commit is the last place it can.
      if (r) r = tx.commit();
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), storage) << c.what;
    }
    EXPECT_TRUE(rows(*pool).empty()) << c.what;
    EXPECT_EQ(get_item_text(*pool, "meeting", "m1").error().status, 404) << c.what;
  }
}

TEST(Reservations, DeletingAMeetingsRowsRemovesAllOfThemAndNoneIsFine) {
  TestDb db;
  auto pool = db.connect();
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(insert_reservation(tx, "a", "m1", ReservationInput{"h1", 0, 100, 0, 0}));
  ASSERT_TRUE(insert_reservation(tx, "b", "m1", ReservationInput{"h2", 0, 100, 0, 0}));
  ASSERT_TRUE(insert_reservation(tx, "c", "m2", ReservationInput{"h1", 100, 200, 0, 0}));
  ASSERT_TRUE(delete_meeting_reservations(tx, "m1"));
  ASSERT_TRUE(delete_meeting_reservations(tx, "none"));
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(rows(*pool), (std::vector<Row>{{"c", "m2", "h1", 100, 200}}));
}

// A host's rows overlapping a window, whatever lies before or after it: the boundaries are
// strict (a row ending at the window's start or starting at its end does not overlap), a long
// row reaches a window far after its start, and another host's rows never count.
TEST(Reservations, OverlapSearchFindsEveryRowReachingIntoTheWindow) {
  TestDb db;
  auto pool = db.connect();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kHour = 3600;
  {
    auto tx = begin_write(*pool).value();
    // 09:00-10:00 held with 10-minute gaps as 08:50-10:10, then a row for every hour of a year
    // after it, so that a search through the rows ending later would read them all.
    ASSERT_TRUE(
        insert_reservation(tx, "nine", "m-nine", Input{"h1", 9 * kHour, 10 * kHour}, Gaps{10, 10}));
    for (int n = 0; n < 2000; ++n) {
      const std::int64_t start = 100 * kHour + n * 4 * kHour;
      ASSERT_TRUE(insert_reservation(tx, fmt::format("later-{}", n), fmt::format("m-{}", n),
                                     ReservationInput{"h1", start, start + kHour, 0, 0}));
    }
    // A row of three days, and another host at the same time.
    ASSERT_TRUE(insert_reservation(tx, "long", "m-long",
                                   ReservationInput{"h1", 20 * kHour, 92 * kHour, 0, 0}));
    ASSERT_TRUE(insert_reservation(tx, "other", "m-other",
                                   ReservationInput{"h2", 9 * kHour, 10 * kHour, 0, 0}));
    // A row longer than the 64-bit range can measure.
    ASSERT_TRUE(insert_reservation(tx, "endless", "m-endless",
                                   ReservationInput{"h3", -kMax + 1, kMax - 1, 0, 0}));
    ASSERT_TRUE(tx.commit());
  }
  struct Case {
    const char* what;
    std::string host;
    std::int64_t from, until;
    std::vector<std::string> expected;
  };
  const std::int64_t held_start = 9 * kHour - 600;
  const std::int64_t held_end = 10 * kHour + 600;
  const std::vector<Case> cases = {
      {"inside", "h1", 9 * kHour + 60, 9 * kHour + 120, {"m-nine"}},
      {"the held gap before", "h1", held_start, held_start + 1, {"m-nine"}},
      {"the held gap after", "h1", held_end - 1, held_end + kHour, {"m-nine"}},
      {"ending at the row's start", "h1", 8 * kHour, held_start, {}},
      {"starting at the row's end", "h1", held_end, 11 * kHour, {}},
      {"spanning two rows", "h1", 9 * kHour, 21 * kHour, {"m-long", "m-nine"}},
      {"inside the long row, far after its start", "h1", 90 * kHour, 90 * kHour + 1, {"m-long"}},
      {"the long row's last second", "h1", 92 * kHour - 1, 93 * kHour, {"m-long"}},
      {"after the long row, between later rows", "h1", 101 * kHour, 104 * kHour, {}},
      {"a later row", "h1", 104 * kHour - 1, 104 * kHour + 1, {"m-1"}},
      {"the last row", "h1", 8095 * kHour, kMax, {"m-1999"}},
      {"a host without rows", "h9", -kMax, kMax, {}},
      {"another host", "h2", 9 * kHour, 9 * kHour + 1, {"m-other"}},
      {"a row beyond measure", "h3", kMax - 2, kMax, {"m-endless"}},
      {"before a row beyond measure", "h3", -kMax, -kMax + 1, {}},
  };
  auto tx = begin_write(*pool).value();
  for (const auto& c : cases) {
    auto found = overlapping_reservation_meetings(tx, c.host, c.from, c.until);
    ASSERT_TRUE(found) << c.what;
    std::sort(found->begin(), found->end());
    EXPECT_EQ(*found, c.expected) << c.what;
    auto any = host_reservation_overlaps(tx, c.host, c.from, c.until);
    ASSERT_TRUE(any) << c.what;
    EXPECT_EQ(*any, !c.expected.empty()) << c.what;
  }
}

// The minutes of every row ending after now, each row's minutes truncated, whatever the day:
// rows ending later today are counted one by one, later days through their day totals, and the
// day that holds the epoch reaches back a day before it too.
TEST(Reservations, BookedMinutesAheadCountEveryRowThatHasNotEnded) {
  TestDb db;
  auto pool = db.connect();
  constexpr std::int64_t kDay = 86400;
  constexpr std::int64_t kT = 20000 * kDay;  // midnight of a day
  const std::vector<std::pair<std::string, ReservationInput>> held = {
      {"a", {"h1", kT + 100, kT + 190, 0, 0}},               // 90 seconds: 1 minute
      {"b", {"h1", kT + 200, kT + 290, 0, 0}},               // 1 minute
      {"c", {"h1", kT + 1000, kT + 4600, 0, 0}},             // 60
      {"d", {"h1", kT + kDay - 3600, kT + kDay - 1, 0, 0}},  // 59, ends the day's last second
      {"e", {"h1", kT + kDay - 1800, kT + kDay, 0, 0}},      // 30, ends the next day's first second
      {"f", {"h1", kT + 5 * kDay, kT + 5 * kDay + 7200, 0, 0}},  // 120
      {"g", {"h2", kT + 1000, kT + 4600, 0, 0}},                 // another host
      {"x", {"h3", -kDay - 100, -kDay + 50, 0, 0}},              // 2, on day 0
      {"y", {"h3", -2 * kDay - 600, -2 * kDay, 0, 0}},           // 10, on day -2
      {"z", {"h3", -500, 400, 0, 0}},                            // 15, on day 0
  };
  {
    auto tx = begin_write(*pool).value();
    for (const auto& [id, input] : held) {
      ASSERT_TRUE(insert_reservation(tx, id, "m-" + id, input));
    }
    ASSERT_TRUE(tx.commit());
  }
  struct Case {
    const char* what;
    std::string host;
    std::int64_t now;
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {"every row ahead", "h1", kT, 271},
      {"a row ending now is over", "h1", kT + 190, 270},
      {"a row under way counts whole", "h1", kT + 2000, 269},
      {"the day's last second", "h1", kT + kDay - 2, 209},
      {"ending at the day's last second", "h1", kT + kDay - 1, 150},
      {"ending at the next day's first second", "h1", kT + kDay, 120},
      {"after every row", "h1", kT + 6 * kDay, 0},
      {"another host", "h2", kT, 60},
      {"a host without rows", "h9", kT, 0},
      {"before the epoch, every row", "h3", -2 * kDay - 1, 27},
      {"before the epoch, a row ending now", "h3", -2 * kDay, 17},
      {"on the epoch's day, a second before a row ends", "h3", -kDay + 49, 17},
      {"on the epoch's day, a row ending now", "h3", -kDay + 50, 15},
  };
  const auto check = [&](std::int64_t removed_minutes, const char* when) {
    auto tx = begin_write(*pool).value();
    for (const auto& c : cases) {
      auto minutes = booked_minutes_ahead(tx, c.host, c.now);
      ASSERT_TRUE(minutes) << c.what << when;
      const bool counts_c = c.host == "h1" && c.now < kT + 4600;
      EXPECT_EQ(*minutes, c.expected - (counts_c ? removed_minutes : 0)) << c.what << when;
    }
  };
  check(0, "");
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(delete_meeting_reservations(tx, "m-c"));
    ASSERT_TRUE(tx.commit());
  }
  check(60, ", after a meeting's rows were removed");
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(insert_reservation(tx, "c2", "m-c", held[2].second));
    ASSERT_TRUE(tx.commit());
  }
  check(0, ", after they came back");
  {
    // A transaction given up leaves the totals as they were.
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(delete_host_reservations(tx, "h1"));
    ASSERT_TRUE(
        insert_reservation(tx, "extra", "m-extra", ReservationInput{"h1", kT, kT + 600, 0, 0}));
  }
  check(0, ", after a rollback");
}

// A database whose rows were stored before the day totals existed gets them added up when the
// schema is applied; a second start adds nothing twice.
TEST(Reservations, DayTotalsAreFilledOnceForRowsStoredBeforeThem) {
  TestDb db;
  constexpr std::int64_t kT = 20000 * 86400;
  {
    auto pool = db.connect();
    const bool sqlite = pool->engine() == Engine::sqlite;
    for (const char* sql :
         sqlite ? std::vector<const char*>{"DROP TRIGGER reservation_days_insert",
                                           "DROP TRIGGER reservation_days_delete",
                                           "DROP TRIGGER reservation_days_update",
                                           "DROP TABLE reservation_days"}
                : std::vector<const char*>{"DROP TRIGGER reservation_days_change ON reservations",
                                           "DROP TABLE reservation_days"}) {
      ASSERT_TRUE(pool->run(sql)) << sql;
    }
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(
        insert_reservation(tx, "a", "m-a", ReservationInput{"h1", kT + 100, kT + 190, 0, 0}));
    ASSERT_TRUE(
        insert_reservation(tx, "b", "m-b", ReservationInput{"h1", kT + 200, kT + 290, 0, 0}));
    ASSERT_TRUE(insert_reservation(
        tx, "c", "m-c", ReservationInput{"h1", kT + 3 * 86400, kT + 3 * 86400 + 3600, 0, 0}));
    ASSERT_TRUE(tx.commit());
  }
  for (int start = 0; start < 2; ++start) {
    auto pool = db.connect();
    auto tx = begin_write(*pool).value();
    EXPECT_EQ(booked_minutes_ahead(tx, "h1", kT).value(), 62) << start;
    EXPECT_EQ(booked_minutes_ahead(tx, "h1", kT + 86400).value(), 60) << start;
    ASSERT_TRUE(delete_meeting_reservations(tx, "m-c"));
    EXPECT_EQ(booked_minutes_ahead(tx, "h1", kT + 86400).value(), 0) << start;
  }
}

}  // namespace
}  // namespace tavro::test
