/*
 * Tests GET /api/meetings/{id}/attendance. It answers a pending placeholder when no record is
 * stored, 500 with a storage or format error when the record or the store cannot be read, and the
 * stored record as JSON otherwise. Requests go straight to the fixture's router through get.
 */
#include <gtest/gtest.h>

#include "attendance/attendance_fixture.hpp"
#include "records/attendance.hpp"

namespace tavro::test {
namespace {

using test::AttendanceRouteFixture;

// split_target fills path and query from the target, as the router expects. The X-Test-Staff
// header is what lets the request pass the guard; without it, the request gets 401.
Response get(AttendanceRouteFixture& f, const std::string& path, bool staff = true) {
  Request r;
  r.method = "GET";
  r.target = path;
  split_target(r.target, r.path, r.query);
  if (staff) r.headers.add("X-Test-Staff", "1");
  return f.router.handle(r);
}

TEST(AttendanceRoute, PlaceholderOnlyForAnIdWithoutRecord) {
  AttendanceRouteFixture f;
  // The id is percent-decoded from the path, so m%20x answers for the meeting "m x".
  auto r = get(f, "/api/meetings/m%20x/attendance");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"meeting_id":"m x","participants":[],"status":"pending"})");
  EXPECT_EQ(get(f, "/api/meetings/m2/attendance", false).status, 401);
}

// A record that cannot be read, or a store that cannot be read, is a failure to show, not an
// attendance still to come.
TEST(AttendanceRoute, UnreadableRecordOrStoreIsAnsweredAsTheError) {
  AttendanceRouteFixture f;
  // One row lacks required members, one is not JSON, and one has a number where status expects
  // text; each must give the same format error.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"missing-member", R"({"meeting_id":"m2","status":"ready"})"},
      {"not-json", "{bukan json"},
      {"wrong-type", R"({"meeting_id":"m3","status":7,"attempts":0,"next_at":0})"},
  };
  auto tx = f.write();
  for (const auto& [id, body] : damaged) f.expect(put_item_text(tx, "attendance", id, body));
  f.expect(tx.commit());
  for (const auto& [id, body] : damaged) {
    SCOPED_TRACE(id);
    auto r = get(f, "/api/meetings/" + id + "/attendance");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"error":"Format data tidak valid"})");
  }

  // Renaming the items table makes every store read fail. It is renamed back afterwards so the
  // fixture's database is whole again.
  ASSERT_TRUE(f.state.pool->run("ALTER TABLE items RENAME TO items_away").has_value());
  auto r = get(f, "/api/meetings/m1/attendance");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"Penyimpanan gagal; coba kembali"})");
  ASSERT_TRUE(f.state.pool->run("ALTER TABLE items_away RENAME TO items").has_value());
}

TEST(AttendanceRoute, StoredRecordIsAnsweredAsStored) {
  AttendanceRouteFixture f;
  Attendance a;
  a.meeting_id = "m1";
  a.status = AttendanceStatus::unavailable;
  a.attempts = 2;
  a.next_at = 99;
  a.error = "Akses Zoom ditolak";
  a.participants = {{"Budi", "budi@kantor.id", 10, 70, 1}};
  auto tx = f.write();
  f.expect(put_item(tx, "attendance", "m1", a));
  f.expect(tx.commit());
  auto r = get(f, "/api/meetings/m1/attendance");
  EXPECT_EQ(r.status, 200);
  // Both sides are parsed so member order does not matter. Fields never set appear with their
  // defaults, and unset optional times appear as null.
  EXPECT_EQ(nlohmann::json::parse(r.body),
            nlohmann::json::parse(R"({"meeting_id":"m1","status":"unavailable","attempts":2,
              "next_at":99,"uuid":"","participants":[{"name":"Budi","email":"budi@kantor.id",
              "join":10,"leave":70,"minutes":1}],"unique":0,"total_minutes":0,
              "actual_start":null,"actual_end":null,"error":"Akses Zoom ditolak",
              "fetched_at":0})"));
}

}  // namespace
}  // namespace tavro::test
