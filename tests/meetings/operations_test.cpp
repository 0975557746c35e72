#include <gtest/gtest.h>

#include "meetings/booking_fixture.hpp"
#include "meetings/operations.hpp"
#include "records/json.hpp"
#include "records/operation.hpp"
#include "store/items.hpp"

namespace tavro::test {
namespace {

class Operations : public BookingFixture {};

TEST_F(Operations, SyncOperationIsQueuedOnce) {
  auto first = enqueue_sync_operation(pool());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(enqueue_sync_operation(pool()).value(), *first);
  auto tx = begin_write(pool());
  auto op = get_item<Operation>(*tx, "operation", *first).value();
  op.status = OperationStatus::succeeded;
  ASSERT_TRUE(put_item(*tx, "operation", op.id, op).has_value());
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_NE(enqueue_sync_operation(pool()).value(), *first);

  EXPECT_EQ(json_meeting_ids({{"meeting_id", "a"}, {"meeting_ids", {1, "b"}}}),
            std::vector<std::string>{"b"});
  EXPECT_EQ(json_meeting_ids({{"meeting_id", "a"}, {"meeting_ids", nlohmann::json::array()}}),
            std::vector<std::string>{"a"});
  EXPECT_TRUE(json_meeting_ids(nlohmann::json::object()).empty());
  EXPECT_EQ(operation_payload_meeting({{"data", {{"topic", "x"}}}}).error().message,
            "Format data tidak valid");
}

}  // namespace
}  // namespace tavro::test
