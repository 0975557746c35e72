// Operations by status: found through the status index, in bytewise id order, on both engines.
#include "store/operation_items.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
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
  auto queued = list_operation_rows_by_status(*pool, "queued").value();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].body, R"({"id":"a","status":"queued"})");
  EXPECT_EQ(queued[1].body, R"({"id":"b","status":"queued"})");
  EXPECT_EQ(queued[2].body, "{\"id\":\"\xc3\xa9\",\"status\":\"queued\"}");
  auto tx = begin_write(*pool).value();
  EXPECT_EQ(list_operation_rows_by_status(tx, "processing").value().size(), 1u);
  EXPECT_TRUE(list_operation_rows_by_status(tx, "failed").value().empty());

  // A status change moves the operation between the listings at once.
  ASSERT_TRUE(put_item_text(tx, "operation", "a", R"({"id":"a","status":"succeeded"})"));
  EXPECT_EQ(list_operation_rows_by_status(tx, "queued").value().size(), 2u);
  EXPECT_EQ(list_operation_rows_by_status(tx, "succeeded").value().size(), 2u);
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
    EXPECT_EQ(ids_of(list_newest_operation_rows(*pool, limit).value()), expected) << limit;
    EXPECT_EQ(ids_of(list_newest_audit_rows(*pool, limit).value()), expected) << limit;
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
    EXPECT_EQ(ids_of(list_newest_operation_rows_of_action(*pool, c.action, c.status, c.other_status,
                                                          c.limit)
                         .value()),
              c.ids)
        << c.action << " " << c.status << " " << c.limit;
  }
}

// The failed and uncertain operations changed since a moment: one changed exactly then is in,
// one a second earlier is out, other statuses (dismissed among them) are out whatever their
// time, and one whose time cannot be read is always in, for its record to be refused.
TEST(OperationItems, ChangedSinceAMomentByStatusInIdOrder) {
  TestDb db;
  auto pool = db.connect();
  struct Row {
    const char* id;
    const char* status;
    const char* updated_at;  // JSON text; nullptr leaves the member out
  };
  const Row rows[] = {
      {"at", "failed", "100"},
      {"before", "failed", "99"},
      {"unsure", "uncertain", "150"},
      {"\xc3\xa9", "uncertain", "100"},
      {"queued", "queued", "500"},
      {"processing", "processing", "500"},
      {"done", "succeeded", "500"},
      {"dismissed", "dismissed", "500"},
      {"superseded", "superseded", "500"},
      {"no-time", "failed", nullptr},
      {"null-time", "uncertain", "null"},
      {"text-time", "failed", "\"500\""},
  };
  {
    auto tx = begin_write(*pool).value();
    for (const auto& row : rows) {
      const std::string time =
          row.updated_at ? fmt::format(R"(,"updated_at":{})", row.updated_at) : "";
      ASSERT_TRUE(
          put_item_text(tx, "operation", row.id,
                        fmt::format(R"({{"id":"{}","status":"{}"{}}})", row.id, row.status, time)));
    }
    // Another kind with the same members is not an operation.
    ASSERT_TRUE(put_item_text(tx, "meeting", "m", R"({"status":"failed","updated_at":100})"));
    ASSERT_TRUE(tx.commit());
  }
  using Ids = std::vector<std::string>;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t since;
    const char* status;
    const char* other_status;
    Ids ids;
  };
  const Case cases[] = {
      {100,
       "failed",
       "uncertain",
       {"at", "no-time", "null-time", "text-time", "unsure", "\xc3\xa9"}},
      {101, "failed", "uncertain", {"no-time", "null-time", "text-time", "unsure"}},
      {151, "failed", "uncertain", {"no-time", "null-time", "text-time"}},
      {kMax, "failed", "uncertain", {"no-time", "null-time", "text-time"}},
      {-kMax,
       "failed",
       "uncertain",
       {"at", "before", "no-time", "null-time", "text-time", "unsure", "\xc3\xa9"}},
      {100, "uncertain", "queued", {"null-time", "queued", "unsure", "\xc3\xa9"}},
      {0, "dismissed", "succeeded", {"dismissed", "done"}},
  };
  for (const auto& c : cases) {
    auto found = list_operation_rows_with_status_since(*pool, c.status, c.other_status, c.since);
    ASSERT_TRUE(found) << c.since << " " << c.status << " " << found.error().message;
    EXPECT_EQ(ids_of(*found), c.ids) << c.since << " " << c.status << " " << c.other_status;
  }

  // A failed operation dismissed later leaves the listing at once.
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(put_item_text(tx, "operation", "at",
                              R"({"id":"at","status":"dismissed","updated_at":200})"));
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(
      ids_of(list_operation_rows_with_status_since(*pool, "failed", "uncertain", 100).value()),
      (Ids{"no-time", "null-time", "text-time", "unsure", "\xc3\xa9"}));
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

  // Both halves of the changed-since listing are a range of their index, never a walk over every
  // operation of the statuses or of the kind.
  constexpr std::string_view kHalf =
      "SELECT id,body FROM items INDEXED BY items_operation_status_updated WHERE "
      "kind='operation' AND json_extract(CASE WHEN json_valid(body) THEN body END,'$.status') IN "
      "($1,$2) AND json_extract(CASE WHEN json_valid(body) THEN body END,'$.updated_at')";
  const std::string since_sql =
      fmt::format("EXPLAIN QUERY PLAN {}>=$3 UNION ALL {} IS NULL", kHalf, kHalf);
  auto since_plan = pool->run(since_sql, {std::string_view("failed"), std::string_view("uncertain"),
                                          std::int64_t{100}})
                        .value();
  std::vector<std::string> steps;
  for (const auto& row : since_plan.rows) {
    const std::string detail = row.text(3).value();
    if (detail.starts_with("SEARCH") || detail.starts_with("SCAN")) steps.push_back(detail);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "SEARCH items USING INDEX items_operation_status_updated (<expr>=? AND "
                       "<expr>>?)",
                       "SEARCH items USING INDEX items_operation_status_updated (<expr>=? AND "
                       "<expr>=?)"}));
}

}  // namespace
}  // namespace tavro::test
