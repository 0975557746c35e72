#include <gtest/gtest.h>

#include <limits>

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

}  // namespace
}  // namespace tavro::test
