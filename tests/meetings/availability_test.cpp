/*
 * Exercises the host availability query and the series preview against a database seeded by
 * BookingFixture. The tests check how hosts are ordered, how booked minutes are summed, which
 * ranges and participant counts are refused, and which reason text each host gets. Each test first
 * writes rows through write transactions or fixture helpers, then reads the answer. Where it
 * matters, a test also reads the lock counter, which moves once per request.
 */
#include <gtest/gtest.h>

#include "meetings/availability.hpp"
#include "meetings/booking_fixture.hpp"
#include "org/org_settings.hpp"
#include "records/json.hpp"
#include "records/org.hpp"
#include "store/items.hpp"
#include "store/reservations.hpp"

namespace tavro::test {
namespace {

// Adds nothing to BookingFixture; it only names the suite.
class Availability : public BookingFixture {};

TEST_F(Availability, AvailabilityOrdersHostsAndCountsBookedMinutes) {
  // Booked a day after the queried window, so h2 stays available and only its minutes count
  // against it.
  book_confirmed("h2", nine() + 86400, "Sibuk");  // 80 minutes with gaps
  {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_host(*tx,
                         [] {
                           // A disabled host is still listed, after every available one, with the
                           // disabled reason.
                           auto h = host("h0");
                           h.enabled = false;
                           return h;
                         }())
                    .has_value());
    // Two 90-second reservations: each truncates to 1 minute on its own, so h3 shows 2 rather than
    // 3 (180 s / 60).
    ASSERT_TRUE(
        insert_reservation(*tx, "r90a", "m90", {"h3", nine(), nine() + 90, 0, 0}).has_value());
    ASSERT_TRUE(insert_reservation(*tx, "r90b", "m91", {"h3", nine() + 7200, nine() + 7290, 0, 0})
                    .has_value());
    // Ends exactly at now(), so it counts as past and adds nothing to h4.
    ASSERT_TRUE(
        insert_reservation(*tx, "old", "m92", {"h4", now() - 3600, now(), 0, 0}).has_value());
    // Under way: counts in full, 601 seconds truncated to 10 minutes.
    ASSERT_TRUE(insert_reservation(*tx, "running", "m93", {"h4", now() - 600, now() + 1, 0, 0})
                    .has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  // The window lies on the first day while h2's meeting is on the next, so booked minutes are not
  // limited to the window.
  auto list =
      compute_availability(pool(), {nine() + 3 * 3600, nine() + 4 * 3600, 10, {}}, SyncPeriod{});
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> order;
  for (const auto& e : *list) order.push_back(e.host.id + ":" + std::to_string(e.booked_minutes));
  // Available hosts come first, by booked minutes ascending (0, 2, 10, 80); the disabled h0 comes
  // after them despite its 0.
  EXPECT_EQ(order, (std::vector<std::string>{"h1:0", "h3:2", "h4:10", "h2:80", "h0:0"}));
  EXPECT_EQ(list->back().reason, "Akun dinonaktifkan");
  EXPECT_EQ(list->front().reason, "Jadwal tersedia dan kapasitas sesuai");
  const std::string json = availability_json(*list);
  // availability_json writes the host object first, then available, reason and booked_minutes.
  EXPECT_TRUE(json.starts_with("[{\"host\":{\"id\":\"h1\",\"connection_id\":\"c1\""));
  EXPECT_NE(json.find("\"available\":true,\"reason\":\"Jadwal tersedia dan kapasitas "
                      "sesuai\",\"booked_minutes\":0}"),
            std::string::npos);

  // True only for the 400 refusal with the shared range-or-participants text.
  const auto bad = [&](std::int64_t s, std::int64_t e, std::int64_t p) {
    auto r = compute_availability(pool(), {s, e, p, {}}, SyncPeriod{});
    return !r && r.error().status == 400 &&
           r.error().message == "Rentang waktu atau jumlah peserta tidak valid";
  };
  // The start may lie up to 60 s in the past; 61 s is refused.
  EXPECT_FALSE(bad(now() - 60, now() + 3600, 1));
  EXPECT_TRUE(bad(now() - 61, now() + 3600, 1));
  // A span of exactly 86400 s passes, one second more is refused, and an empty span is refused
  // too.
  EXPECT_FALSE(bad(nine() + 30, nine() + 30 + 86400, 1));
  EXPECT_TRUE(bad(nine(), nine() + 86401, 1));
  EXPECT_TRUE(bad(nine(), nine(), 1));
  // The start may be up to 90 days ahead but not one second more; zero participants is refused.
  EXPECT_FALSE(bad(now() + 90 * 86400, now() + 90 * 86400 + 60, 1));
  EXPECT_TRUE(bad(now() + 90 * 86400 + 1, now() + 90 * 86400 + 60, 1));
  EXPECT_TRUE(bad(nine(), nine() + 60, 0));
}

// The meeting being edited does not block its own host, yet its reserved time still counts; an
// empty pool answers an empty list; each request moves the lock counter once and writes nothing.
TEST_F(Availability, AvailabilityWithTheEditedMeetingLeftOut) {
  // A confirmed one-hour meeting at nine() overlaps the window nine()+1800 to nine()+5400 on h1.
  const std::string id = book_confirmed("h1", nine(), "Diedit");
  const auto counter = lock_counter();
  const auto items_before = count("SELECT COUNT(*) FROM items");
  auto blocked = compute_availability(pool(), {nine() + 1800, nine() + 5400, 10, {}}, SyncPeriod{});
  ASSERT_TRUE(blocked.has_value());
  EXPECT_EQ(blocked->back().host.id, "h1");
  EXPECT_EQ(blocked->back().reason, "Bentrok dengan jadwal atau jeda antarmeeting");
  // The last field names the meeting to leave out of the clash check.
  auto left_out =
      compute_availability(pool(), {nine() + 1800, nine() + 5400, 10, id}, SyncPeriod{});
  ASSERT_TRUE(left_out.has_value());
  std::vector<std::string> order;
  for (const auto& e : *left_out) {
    order.push_back(e.host.id + ":" + (e.available ? "ya" : "tidak") + ":" +
                    std::to_string(e.booked_minutes));
  }
  // h1 is now available but keeps its 80 minutes, so it sorts after the hosts with none.
  EXPECT_EQ(order, (std::vector<std::string>{"h2:ya:0", "h3:ya:0", "h4:ya:0", "h1:ya:80"}));
  // Two requests move the lock counter twice and add no item rows.
  EXPECT_EQ(lock_counter(), counter + 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items"), items_before);

  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  // Removing every host row leaves nothing to list.
  for (const char* h : {"h1", "h2", "h3", "h4"}) {
    ASSERT_TRUE(tx->run("DELETE FROM items WHERE kind='host' AND id=$1", {std::string_view(h)})
                    .has_value());
  }
  ASSERT_TRUE(tx->commit().has_value());
  auto empty = compute_availability(pool(), {nine(), nine() + 3600, 10, {}}, SyncPeriod{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(availability_json(*empty), "[]");
}

TEST_F(Availability, SeriesPreviewReportsTheFirstBlockedDatePerHost) {
  // Fourteen days on, so it clashes with the third weekly date on h2.
  book_confirmed("h2", nine() + 14 * 86400, "Penghalang");
  {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_host(*tx,
                         [] {
                           auto h = host("h0");
                           h.enabled = false;
                           return h;
                         }())
                    .has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  const auto counter = lock_counter();
  // Four weekly one-hour dates for 10 participants.
  auto preview = preview_series(pool(), SyncPeriod{}, nine(), nine() + 3600, 10, weekly(4));
  ASSERT_TRUE(preview.has_value()) << preview.error().message;
  EXPECT_EQ(lock_counter(), counter + 1);
  const auto doc = nlohmann::json::parse(*preview);
  std::vector<std::string> hosts;
  for (const auto& e : doc["hosts"])
    hosts.push_back(e["host"]["id"].get<std::string>() + "|" + e["reason"].get<std::string>());
  // Hosts free on every date come first; each refused host names the first date that failed: the
  // disabled h0 the first date, h2 the third.
  EXPECT_EQ(hosts,
            (std::vector<std::string>{
                "h1|Tersedia di semua tanggal", "h3|Tersedia di semua tanggal",
                "h4|Tersedia di semua tanggal", "h0|Rabu, 7 Januari 2026: Akun dinonaktifkan",
                "h2|Rabu, 21 Januari 2026: Bentrok dengan jadwal atau jeda antarmeeting"}));
  ASSERT_EQ(doc["occurrences"].size(), 4u);
  EXPECT_EQ(doc["occurrences"][3]["start_at"], nine() + 21 * 86400);
  // The preview writes available before host, unlike availability_json.
  EXPECT_TRUE(preview->find("{\"available\":true,\"host\":{\"id\":\"h1\"") != std::string::npos);
  // An interval of 0 is refused with the range text.
  Recurrence bad = weekly(4);
  bad.interval = 0;
  EXPECT_EQ(preview_series(pool(), SyncPeriod{}, nine(), nine() + 3600, 10, bad).error().message,
            "Interval pengulangan 1\u201312");
}

// Work-hour refusals come before the slot check of the same date and carry no date prefix of
// their own; a capacity refusal names the first date.
TEST_F(Availability, SeriesPreviewWorkHoursAndCapacity) {
  // Runs a four-week preview at nine() and returns id|reason per host, or an empty list when the
  // preview fails.
  const auto reasons = [&](std::int64_t participants) {
    auto preview =
        preview_series(pool(), SyncPeriod{}, nine(), nine() + 3600, participants, weekly(4));
    EXPECT_TRUE(preview.has_value()) << (preview ? "" : preview.error().message);
    std::vector<std::string> out;
    if (!preview) return out;
    const auto doc = nlohmann::json::parse(*preview);
    for (const auto& e : doc["hosts"]) {
      out.push_back(e["host"]["id"].get<std::string>() + "|" + e["reason"].get<std::string>());
    }
    return out;
  };
  const std::string capacity = "Rabu, 7 Januari 2026: Kapasitas maksimal 100 peserta";
  // 101 is above the 100-participant cap, so every host is refused on the first date.
  EXPECT_EQ(reasons(101), (std::vector<std::string>{"h1|" + capacity, "h2|" + capacity,
                                                    "h3|" + capacity, "h4|" + capacity}));
  // h2 also clashes on the holiday; the holiday text still wins there.
  book_confirmed("h2", nine() + 7 * 86400, "Bentrok di hari libur");
  // Hour enforcement and the holiday are set only after the capacity run, so that run sees the
  // default org.
  Org org = default_org();
  org.enforce_hours = true;
  org.holidays = {{"2026-01-14", "Libur Kantor"}};
  ASSERT_TRUE(update_org(pool(), org, "Admin").has_value());
  const std::string holiday = "Rabu, 14 Januari 2026 adalah hari libur (Libur Kantor)";
  // The holiday falls on the second weekly date; h2's clash on that date is reported as the
  // holiday.
  EXPECT_EQ(reasons(10), (std::vector<std::string>{"h1|" + holiday, "h2|" + holiday,
                                                   "h3|" + holiday, "h4|" + holiday}));
}

}  // namespace
}  // namespace tavro::test
