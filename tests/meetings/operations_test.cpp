/*
 * Tests the operation queue records and the typed payload they carry. The first test checks that a
 * sync operation is queued again only after the pending one has finished, and how the payload
 * readers pick meeting ids and booking data. The second writes stored operation bodies as raw
 * text, reads each into an Operation, writes it back through put_operation and requires the same
 * bytes. It then checks what each reader returns for each payload shape. Each write runs in its
 * own committed transaction on the BookingFixture store.
 */
#include <gtest/gtest.h>

#include "meetings/booking_fixture.hpp"
#include "meetings/operations.hpp"
#include "records/json.hpp"
#include "records/operation.hpp"
#include "store/items.hpp"

namespace tavro::test {
namespace {

class Operations : public BookingFixture {};

// Converts through the JSON conversion of OperationPayload, the same conversion a stored body goes
// through when read.
OperationPayload payload_of(const nlohmann::json& value) { return value.get<OperationPayload>(); }

TEST_F(Operations, SyncOperationIsQueuedOnce) {
  auto first = enqueue_sync_operation(pool());
  ASSERT_TRUE(first.has_value());
  // While the first sync operation is still queued, a second request returns its id instead of
  // queuing another.
  EXPECT_EQ(enqueue_sync_operation(pool()).value(), *first);
  auto tx = begin_write(pool());
  auto op = get_item<Operation>(*tx, "operation", *first).value();
  // Marking the operation succeeded frees the slot, so the next request queues a new operation
  // with a different id.
  op.status = OperationStatus::succeeded;
  ASSERT_TRUE(put_item(*tx, "operation", op.id, op).has_value());
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_NE(enqueue_sync_operation(pool()).value(), *first);

  // When meeting_ids is an array, its string members are used and the others dropped (1 is
  // skipped). An empty array falls back to meeting_id.
  EXPECT_EQ(payload_meeting_ids(payload_of({{"meeting_id", "a"}, {"meeting_ids", {1, "b"}}})),
            std::vector<std::string>{"b"});
  EXPECT_EQ(payload_meeting_ids(
                payload_of({{"meeting_id", "a"}, {"meeting_ids", nlohmann::json::array()}})),
            std::vector<std::string>{"a"});
  EXPECT_TRUE(payload_meeting_ids(OperationPayload{}).empty());
  // A data member without the booking fields is refused with the format message rather than read
  // partially.
  EXPECT_EQ(operation_payload_meeting(payload_of({{"data", {{"topic", "x"}}}})).error().message,
            "Format data tidak valid");
}

// Bodies as the writers have always stored them: the payload in the value form, members in byte
// order, each action with its own members. Each reads back, is written back to the same bytes and
// gives its readers the values they read member by member before the payload had a type.
TEST_F(Operations, StoredPayloadsReadAsBeforeAndWriteBackUnchanged) {
  // The create cases embed this input's value form, so reading their data back must give exactly
  // this input.
  const MeetingInput input = submission("h1", nine(), 3600, "Rapat").input;
  const std::string data = dump_json(meeting_input_to_value(input));
  const std::string rule = dump_json(recurrence_to_value(weekly(2)));
  struct Case {
    std::string payload;
    std::vector<std::string> ids;
    std::optional<std::string> meeting_id;
    bool has_data;
    bool has_rule;
    bool moved;
    std::optional<std::string> series_id;
  };
  const Case cases[] = {
      // create (update writes the same members)
      {R"({"data":)" + data +
           R"(,"meeting_id":"m1","meeting_ids":["m1"],"recurrence":null,"reservation_id":"o1",)"
           R"("series_id":null})",
       {"m1"},
       "m1",
       true,
       false,
       false,
       std::nullopt},
      // create_series
      {R"({"data":)" + data + R"(,"meeting_id":"m1","meeting_ids":["m1","m2"],"recurrence":)" +
           rule + R"(,"reservation_id":"o1","series_id":"s1"})",
       {"m1", "m2"},
       "m1",
       true,
       true,
       false,
       "s1"},
      // cancel, and the cancel that ends a move
      {R"({"meeting_id":"m1"})", {"m1"}, "m1", false, false, false, std::nullopt},
      {R"({"meeting_id":"m1","moved":true})", {"m1"}, "m1", false, false, true, std::nullopt},
      // cancel_series
      {R"({"meeting_id":"m1","meeting_ids":["m1","m2"],"series_id":"s1"})",
       {"m1", "m2"},
       "m1",
       false,
       false,
       false,
       "s1"},
      // sync
      {"{}", {}, std::nullopt, false, false, false, std::nullopt},
      // Shapes no writer makes are kept as they are and read as nothing.
      {"null", {}, std::nullopt, false, false, false, std::nullopt},
      {R"({"meeting_id":"a","meeting_ids":[1,"b"]})",
       {"b"},
       "a",
       false,
       false,
       false,
       std::nullopt},
      {R"({"data":{"topic":"x"},"meeting_id":7,"moved":"ya","other":[1],"recurrence":5,)"
       R"("series_id":false})",
       {},
       std::nullopt,
       false,
       false,
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // Only the payload differs between cases and the rest of the record is fixed, so any change in
    // the written bytes comes from the payload.
    const std::string body = R"({"id":"o1","action":"create","status":"queued","payload":)" +
                             c.payload +
                             R"(,"created_at":1,"updated_at":1,"error":"","attempts":0,)"
                             R"("next_at":1})";
    {
      auto tx = begin_write(pool());
      // Stored as raw text so the record holds exactly these bytes and not what put_operation
      // would produce.
      ASSERT_TRUE(put_item_text(*tx, kKindOf<Operation>, "o1", body).has_value());
      ASSERT_TRUE(tx->commit().has_value());
    }
    const Operation op = get_item<Operation>(pool(), "o1").value();
    {
      auto tx = begin_write(pool());
      ASSERT_TRUE(put_operation(*tx, op).has_value());
      ASSERT_TRUE(tx->commit().has_value());
    }
    // The bytes must match after read and write, so unknown members, odd types and explicit nulls
    // in the payload all survive.
    EXPECT_EQ(get_item_text<Operation>(pool(), "o1").value(), body);
    EXPECT_EQ(dump_json(nlohmann::json(op.payload)), c.payload);

    const OperationPayload& p = op.payload;
    EXPECT_EQ(payload_meeting_ids(p), c.ids);
    EXPECT_EQ(p.meeting_id, c.meeting_id);
    auto booked = operation_payload_meeting(p);
    EXPECT_EQ(booked.has_value(), c.has_data);
    if (booked) {
      EXPECT_EQ(*booked, input);
    } else {
      EXPECT_EQ(booked.error().message, "Format data tidak valid");
    }
    auto repeat = operation_payload_rule(p);
    EXPECT_EQ(repeat.has_value(), c.has_rule);
    if (repeat) {
      EXPECT_EQ(*repeat, weekly(2));
    }
    // An absent moved flag reads as false.
    EXPECT_EQ(p.moved.value_or(false), c.moved);
    // value_or(std::nullopt) folds an absent series_id and a stored null into the same empty
    // value.
    EXPECT_EQ(p.series_id.value_or(std::nullopt), c.series_id);
  }
}

}  // namespace
}  // namespace tavro::test
