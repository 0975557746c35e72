#include <gtest/gtest.h>

#include "records/meeting.hpp"
#include "store/items.hpp"
#include "store/orderings.hpp"
#include "store/reservations.hpp"
#include "support/test_db.hpp"

namespace tavro {
namespace {

using testing::TestDb;

Meeting meeting(std::string id, std::int64_t start) {
  Meeting m;
  m.id = std::move(id);
  m.input.topic = "Rapat \xC3\xA9\"q\"";
  m.input.host_id = "h1";
  m.input.start_at = start;
  m.input.end_at = start + 3600;
  m.status = "confirmed";
  m.execution = "scheduled";
  m.source = "app";
  return m;
}

TEST(TypedItems, PutWritesTheExactCompactBodyAndReadsItBack) {
  TestDb db;
  auto pool = db.connect();
  const Meeting m = meeting("m1", 1000);
  auto tx = begin_write(*pool).value();
  // The key comes from the caller, not from the record.
  ASSERT_TRUE(put_item(tx, "meeting", "stored-under-this", m));
  ASSERT_TRUE(tx.commit());
  const std::string body = get_item_text(*pool, "meeting", "stored-under-this").value();
  EXPECT_EQ(body, write_text(m));
  EXPECT_TRUE(body.starts_with("{\"id\":\"m1\",\"topic\":\"Rapat \xC3\xA9\\\"q\\\"\",")) << body;
  EXPECT_NE(body.find("\"zoom_id\":null,\"join_url\":null"), std::string::npos) << body;
  EXPECT_EQ(body.find(' ', body.find("\"division\"")), std::string::npos);
  EXPECT_EQ(get_item<Meeting>(*pool, "meeting", "stored-under-this").value(), m);
  EXPECT_EQ(get_item<Meeting>(*pool, "meeting", "m1").error(), not_found_error());
}

TEST(TypedItems, OneBodyMissingARequiredMemberFailsTheList) {
  TestDb db;
  auto pool = db.connect();
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(put_item(tx, "meeting", "a", meeting("a", 1)));
  ASSERT_TRUE(put_item_text(tx, "meeting", "b", "{\"id\":\"b\"}"));
  ASSERT_TRUE(put_item(tx, "meeting", "c", meeting("c", 2)));
  const ApiError bad{500, "Format data tidak valid"};
  EXPECT_EQ(list_items<Meeting>(tx, "meeting").error(), bad);
  EXPECT_EQ(get_item<Meeting>(tx, "meeting", "b").error(), bad);
  ASSERT_TRUE(delete_item(tx, "meeting", "b"));
  auto listed = list_items<Meeting>(tx, "meeting");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
}

TEST(TypedItems, MeetingsSortByStartAndReserveTheirHost) {
  std::vector<Meeting> list{meeting("a", 300), meeting("b", 100), meeting("c", 300)};
  sort_meetings_by_start_asc(list);
  EXPECT_EQ(list[0].id + list[1].id + list[2].id, "bac");
  std::vector<const Meeting*> refs{&list[2], &list[1], &list[0]};
  sort_meeting_refs_by_start_asc(refs);
  EXPECT_EQ(refs[0]->id, "b");

  struct Policy {
    std::int64_t before_minutes = 10, after_minutes = 10;
  };
  TestDb db;
  auto pool = db.connect();
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(insert_reservation(tx, "r1", "b", list[0].input, Policy{}));
  ASSERT_TRUE(tx.commit());
  auto row = pool->run("SELECT host_id,start_at,end_at FROM reservations").value().rows.at(0);
  EXPECT_EQ(row.text(0).value(), "h1");
  EXPECT_EQ(row.int64(1).value(), 100 - 600);
  EXPECT_EQ(row.int64(2).value(), 3700 + 600);
}

}  // namespace
}  // namespace tavro
