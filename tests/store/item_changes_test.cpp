#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/data_version.hpp"
#include "store/item_changes.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

TEST(ItemChanges, StatementsThatNameTheItemsTable) {
  struct Case {
    const char* sql;
    bool names;
  };
  const Case cases[] = {
      {"DELETE FROM items WHERE kind=$1", true},
      {"INSERT INTO items(kind,id,body) VALUES($1,$2,$3)", true},
      {"UPDATE Items SET body=$1", true},
      {"INSERT INTO \"items\" VALUES(1)", true},
      {"WITH gone AS (DELETE FROM items RETURNING id) SELECT count(*) FROM gone", true},
      {"DELETE FROM items\nWHERE 1", true},
      {"items", true},
      {"DELETE FROM reservations WHERE id=$1", false},
      {"CREATE INDEX IF NOT EXISTS items_meeting_end ON reservations(x)", false},
      {"DELETE FROM line_items", false},
      {"DELETE FROM itemsx", false},
      {"SAVEPOINT writer", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_items_table(c.sql), c.names) << c.sql;
}

WriteChanges changes(std::vector<ItemKey> items, bool untold = false) {
  return WriteChanges{std::move(items), untold};
}

TEST(ItemChanges, LogGivesTheItemsOfAStretchOfWritersOrNothing) {
  ChangeLog log(5, 100);
  EXPECT_EQ(log.writes(), 0u);
  EXPECT_EQ(log.since(0, 0), std::vector<ItemKey>{});
  log.add(changes({{"meeting", "b"}, {"meeting", "a"}, {"meeting", "b"}}));
  log.add(changes({}));  // wrote other tables only
  log.add(changes({{"audit", "x"}, {"meeting", "a"}}));
  EXPECT_EQ(log.writes(), 3u);
  EXPECT_EQ(log.since(0, 3),
            (std::vector<ItemKey>{{"audit", "x"}, {"meeting", "a"}, {"meeting", "b"}}));
  EXPECT_EQ(log.since(1, 2), std::vector<ItemKey>{});
  EXPECT_EQ(log.since(2, 3), (std::vector<ItemKey>{{"audit", "x"}, {"meeting", "a"}}));
  EXPECT_EQ(log.since(3, 3), std::vector<ItemKey>{});
  EXPECT_FALSE(log.since(0, 4));  // not written yet
  EXPECT_FALSE(log.since(3, 2));

  log.add(changes({}, true));
  EXPECT_FALSE(log.since(2, 4));
  EXPECT_EQ(log.since(2, 3), (std::vector<ItemKey>{{"audit", "x"}, {"meeting", "a"}}));

  // Past five keys the oldest writers go; a reader that still needs them gets nothing.
  log.add(changes({{"host", "h1"}, {"host", "h2"}}));
  EXPECT_EQ(log.writes(), 5u);
  EXPECT_FALSE(log.since(0, 5));
  EXPECT_FALSE(log.since(1, 5));
  EXPECT_EQ(log.since(4, 5), (std::vector<ItemKey>{{"host", "h1"}, {"host", "h2"}}));
  // One writer of more keys than the log holds counts as untold.
  log.add(changes({{"k", "1"}, {"k", "2"}, {"k", "3"}, {"k", "4"}, {"k", "5"}, {"k", "6"}}));
  EXPECT_EQ(log.writes(), 6u);
  EXPECT_FALSE(log.since(5, 6));
}

TEST(ItemChanges, LogKeepsAtMostItsWriters) {
  ChangeLog log(100, 3);
  for (int i = 0; i < 5; ++i) log.add(changes({{"meeting", fmt::format("m{}", i)}}));
  EXPECT_EQ(log.writes(), 5u);
  EXPECT_FALSE(log.since(1, 5));
  EXPECT_EQ(log.since(2, 5),
            (std::vector<ItemKey>{{"meeting", "m2"}, {"meeting", "m3"}, {"meeting", "m4"}}));
}

// What a reader learns from the gate between two marks, for each kind of transaction.
struct LoggedCase {
  const char* name;
  std::function<void(Pool&, const TestDb&)> run;
  // The keys the gate tells, or none when it cannot tell.
  std::optional<std::vector<ItemKey>> told;
  bool written_here_alone;
};

void commit(Pool& pool, const std::function<void(WriteTx&)>& work) {
  auto tx = begin_write(pool).value();
  work(tx);
  ASSERT_TRUE(tx.commit());
}

const LoggedCase kLoggedCases[] = {
    {"ItemCalls",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) {
         ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
         ASSERT_TRUE(delete_item(tx, "host", "h9"));
         ASSERT_TRUE(remove_item(tx, "request", "r1"));
       });
     },
     std::vector<ItemKey>{{"host", "h9"}, {"meeting", "m1"}, {"request", "r1"}}, true},
    {"OtherTablesOnly",
     [](Pool& pool, const TestDb&) {
       commit(pool,
              [](WriteTx& tx) { ASSERT_TRUE(tx.run("DELETE FROM reservations WHERE id='none'")); });
     },
     std::vector<ItemKey>{}, true},
    {"ReadOnly",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) { ASSERT_TRUE(get_item_text(tx, "meeting", "m0")); });
     },
     std::vector<ItemKey>{}, true},
    {"Dropped",
     [](Pool& pool, const TestDb&) {
       auto tx = begin_write(pool).value();
       ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
     },
     std::vector<ItemKey>{}, true},
    {"OwnStatementOnItems",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) {
         ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
         ASSERT_TRUE(tx.run("DELETE FROM items WHERE kind='meeting' AND id='m0'"));
       });
     },
     std::nullopt, true},
    {"OwnStatementOnOneKind",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) {
         ASSERT_TRUE(tx.run_on_item("login", "", "DELETE FROM items WHERE kind='login'", {}));
       });
     },
     std::vector<ItemKey>{{"login", ""}}, true},
    {"AnotherProgram",
     [](Pool&, const TestDb& db) {
       auto other = db.connect();
       commit(*other, [](WriteTx& tx) { ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}")); });
     },
     std::vector<ItemKey>{}, false},
};

class LoggedWrites : public ::testing::TestWithParam<LoggedCase> {};

TEST_P(LoggedWrites, TellWhatChangedSinceAMark) {
  TestDb db;
  auto pool = db.connect();
  commit(*pool, [](WriteTx& tx) { ASSERT_TRUE(put_item_text(tx, "meeting", "m0", "{}")); });
  const DataMark before = data_mark(*pool).value().value();
  GetParam().run(*pool, db);
  const DataMark after = data_mark(*pool).value().value();
  EXPECT_EQ(written_here_alone(before, after), GetParam().written_here_alone);
  EXPECT_EQ(pool->write_gate().changes_since(before.writes, after.writes), GetParam().told);
}

INSTANTIATE_TEST_SUITE_P(ItemChanges, LoggedWrites, ::testing::ValuesIn(kLoggedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Writers that share one group commit are each counted and each told, also when one of them
// gives up: the version moves on by exactly the writers that wrote.
TEST(ItemChanges, WritersCommittedTogetherAreEachTold) {
  TestDb db;
  auto pool = db.connect();
  const DataMark before = data_mark(*pool).value().value();
  constexpr int kWriters = 8;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 5; ++i) {
        auto tx = begin_write(*pool).value();
        ASSERT_TRUE(put_item_text(tx, "meeting", fmt::format("w{}-{}", w, i), "{}"));
        if (i == 2) continue;  // dropped
        ASSERT_TRUE(tx.commit());
      }
    });
  }
  for (auto& t : threads) t.join();
  const DataMark after = data_mark(*pool).value().value();
  EXPECT_EQ(after.writes - before.writes, static_cast<std::uint64_t>(kWriters * 4));
  EXPECT_TRUE(written_here_alone(before, after));
  auto told = pool->write_gate().changes_since(before.writes, after.writes);
  ASSERT_TRUE(told);
  std::vector<ItemKey> expected;
  for (int w = 0; w < kWriters; ++w) {
    for (int i : {0, 1, 3, 4}) expected.push_back({"meeting", fmt::format("w{}-{}", w, i)});
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*told, expected);
}

}  // namespace
}  // namespace tavro::test
