// Operations by status: found through the status index, in bytewise id order, on both engines.
#include "store/operation_items.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "store/items.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using test::TestDb;

TEST(OperationItems, ListedByStoredStatusInIdOrder) {
  TestDb db;
  auto pool = db.connect();
  {
    auto tx = begin_write(*pool).value();
    const char* ids[] = {"b", "a", "\xc3\xa9", "Z", "c"};
    const char* statuses[] = {"queued", "queued", "queued", "succeeded", "processing"};
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(
          put_item_text(tx, "operation", ids[i],
                        fmt::format(R"({{"id":"{}","status":"{}"}})", ids[i], statuses[i])));
    }
    // Another kind with the same member is not an operation.
    ASSERT_TRUE(put_item_text(tx, "meeting", "m", R"({"status":"queued"})"));
    ASSERT_TRUE(tx.commit());
  }
  auto queued = list_operation_texts_by_status(*pool, "queued").value();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0], R"({"id":"a","status":"queued"})");
  EXPECT_EQ(queued[1], R"({"id":"b","status":"queued"})");
  EXPECT_EQ(queued[2], "{\"id\":\"\xc3\xa9\",\"status\":\"queued\"}");
  auto tx = begin_write(*pool).value();
  EXPECT_EQ(list_operation_texts_by_status(tx, "processing").value().size(), 1u);
  EXPECT_TRUE(list_operation_texts_by_status(tx, "failed").value().empty());

  // A status change moves the operation between the listings at once.
  ASSERT_TRUE(put_item_text(tx, "operation", "a", R"({"id":"a","status":"succeeded"})"));
  EXPECT_EQ(list_operation_texts_by_status(tx, "queued").value().size(), 2u);
  EXPECT_EQ(list_operation_texts_by_status(tx, "succeeded").value().size(), 2u);
}

TEST(OperationItems, SqliteFindsThemThroughTheIndex) {
  TestDb db;
  if (db.is_postgres()) GTEST_SKIP() << "the plan text is SQLite's";
  auto pool = db.connect();
  auto plan = pool->run(
                      "EXPLAIN QUERY PLAN SELECT id,body FROM items WHERE kind='operation' AND "
                      "json_extract(body,'$.status')=$1",
                      {std::string_view("queued")})
                  .value();
  std::string text;
  for (const auto& row : plan.rows) text += row.text(3).value() + "\n";
  EXPECT_NE(text.find("items_operation_status"), std::string::npos) << text;
}

}  // namespace
}  // namespace tavro::test
