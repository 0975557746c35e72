/*
 * Checks update_policy's range limits and its 409 refusal to change the gap minutes while a
 * confirmed booking has not yet ended. It also checks that load_policy reads only what is stored
 * and has no built-in default.
 */
#include <gtest/gtest.h>

#include "meetings/booking_fixture.hpp"
#include "org/policy.hpp"
#include "store/items.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

class PolicyUpdate : public BookingFixture {};

TEST_F(PolicyUpdate, GapsFreezeWhileReservationsLieAhead) {
  Policy p{};
  p.before_minutes = 121;
  p.after_minutes = 10;
  p.horizon_days = 90;
  // 121 is over the 120-minute limit. The message states both ranges: 0–120 minutes and 1–180
  // days.
  EXPECT_EQ(update_policy(pool(), p, "a").error().message,
            "Jeda 0\u2013120 menit dan horizon 1\u2013180 hari");
  p.before_minutes = 10;
  p.horizon_days = 181;
  // A horizon of 181 days is refused with 400, and 180 is accepted on the next call.
  EXPECT_EQ(update_policy(pool(), p, "a").error().status, 400);
  p.horizon_days = 180;
  EXPECT_TRUE(update_policy(pool(), p, "a").has_value());
  book_confirmed("h1", nine(), "Aktif");
  EXPECT_TRUE(update_policy(pool(), p, "a").has_value());  // same gaps, horizon only
  p.before_minutes = 5;
  auto refused = update_policy(pool(), p, "a");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().status, 409);
  set_now(nine() + 3600 + 600);  // the reservation ends exactly now
  EXPECT_TRUE(update_policy(pool(), p, "a").has_value());
  EXPECT_EQ(load_policy(pool())->before_minutes, 5);
  // Three updates were accepted: the 180-day one, the horizon-only repeat and the gap change after
  // the booking ended. That matches the three audit entries.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE '%Kebijakan diubah%'"), 3);
}

TEST(Policy, HasNoDefaultOfItsOwn) {
  TestDb db;
  auto pool = db.connect();
  // An empty database has no policy item, so the load gives not_found_error.
  EXPECT_EQ(load_policy(*pool).error(), not_found_error());
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(put_item(tx, "policy", "default", Policy{10, 10, 90}));
  ASSERT_TRUE(tx.commit());
  // put_item writes Policy as JSON with its three fields in this order.
  EXPECT_EQ(get_item_text(*pool, "policy", "default").value(),
            "{\"before_minutes\":10,\"after_minutes\":10,\"horizon_days\":90}");
  EXPECT_EQ(load_policy(*pool).value(), (Policy{10, 10, 90}));
}

}  // namespace
}  // namespace tavro::test
