// Operations by status: found through the status index, in bytewise id order, on both engines.
#include "store/operation_items.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/audit.hpp"
#include "store/items.hpp"
#include "support/stored_ids.hpp"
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

// The newest operations and audit entries: newest first, equal times in bytewise id order (as a
// stable sort of the id-ordered listing by time gives them), at most as many as asked; a body
// without a numeric time is left out.
TEST(OperationItems, NewestFirstWithEqualTimesInIdOrder) {
  TestDb db;
  auto pool = db.connect();
  struct Row {
    const char* id;
    const char* created_at;
    const char* action;
    const char* status;
  };
  const Row rows[] = {{"b", "20", "sync", "succeeded"},     {"a", "20", "sync", "failed"},
                      {"\xc3\xa9", "30", "sync", "queued"}, {"Z", "20", "create", "succeeded"},
                      {"c", "10", "sync", "succeeded"},     {"d", "\"40\"", "sync", "failed"},
                      {"e", "5", "cancel", "failed"}};
  {
    auto tx = begin_write(*pool).value();
    for (const auto& row : rows) {
      const std::string body =
          fmt::format(R"({{"id":"{}","created_at":{},"action":"{}","status":"{}"}})", row.id,
                      row.created_at, row.action, row.status);
      ASSERT_TRUE(put_item_text(tx, "operation", row.id, body));
      // The audit trail orders by its own member, `at`.
      ASSERT_TRUE(put_item_text(tx, "audit", row.id,
                                fmt::format(R"({{"id":"{}","at":{}}})", row.id, row.created_at)));
    }
    ASSERT_TRUE(put_item_text(tx, "audit", "x", "not json"));
    ASSERT_TRUE(put_item_text(tx, "meeting", "m", R"({"id":"m","created_at":99,"at":99})"));
    ASSERT_TRUE(tx.commit());
  }
  using Ids = std::vector<std::string>;
  const Ids all = {"\xc3\xa9", "Z", "a", "b", "c", "e"};
  for (std::size_t limit : {0u, 1u, 3u, 6u, 100u}) {
    const Ids expected(all.begin(), all.begin() + std::min(limit, all.size()));
    EXPECT_EQ(ids_of(list_newest_operation_texts(*pool, limit).value()), expected) << limit;
    EXPECT_EQ(ids_of(list_newest_audit_texts(*pool, limit).value()), expected) << limit;
  }
  struct Case {
    const char* action;
    const char* status;
    const char* other_status;
    std::size_t limit;
    Ids ids;
  };
  const Case cases[] = {{"sync", "failed", "succeeded", 1, {"a"}},
                        {"sync", "failed", "succeeded", 5, {"a", "b", "c"}},
                        {"sync", "queued", "processing", 5, {"\xc3\xa9"}},
                        {"create", "failed", "succeeded", 5, {"Z"}},
                        {"update", "failed", "succeeded", 5, {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(ids_of(list_newest_operation_texts_of_action(*pool, c.action, c.status,
                                                           c.other_status, c.limit)
                         .value()),
              c.ids)
        << c.action << " " << c.status << " " << c.limit;
  }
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
