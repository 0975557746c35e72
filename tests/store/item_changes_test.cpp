#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/item_changes.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

void commit(Pool& pool, const std::function<void(WriteTx&)>& work) {
  auto tx = begin_write(pool).value();
  work(tx);
  ASSERT_TRUE(tx.commit());
}

// A statement of nobody's write transaction, as a hand in the database's own shell makes it.
void by_hand(Pool& pool, std::string_view sql) { ASSERT_TRUE(pool.run(sql)) << sql; }

// What a reader learns from the change table between two readings, for each way of changing the
// items: the program's item calls and statements, another program, a hand outside any program.
struct ChangeCase {
  const char* name;
  std::function<void(Pool&, const TestDb&)> run;
  std::vector<ItemKey> told;
};

const ChangeCase kChangeCases[] = {
    {"ItemCalls",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) {
         ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
         ASSERT_TRUE(put_item_text(tx, "meeting", "m0", "{\"a\":1}"));
         ASSERT_TRUE(delete_item(tx, "host", "h9"));  // not there: no change
         ASSERT_TRUE(remove_item(tx, "request", "r0"));
       });
     },
     {{"meeting", "m0"}, {"meeting", "m1"}, {"request", "r0"}}},
    {"OtherTablesOnly",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) {
         ASSERT_TRUE(tx.run("DELETE FROM reservations WHERE id='none'"));
         ASSERT_TRUE(get_item_text(tx, "meeting", "m0"));
       });
     },
     {}},
    {"Dropped",
     [](Pool& pool, const TestDb&) {
       auto tx = begin_write(pool).value();
       ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
     },
     {}},
    {"OwnStatementOnItems",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) {
         ASSERT_TRUE(tx.run("UPDATE items SET body='{}' WHERE kind='meeting'"));
         ASSERT_TRUE(tx.run("DELETE FROM items WHERE kind='login'"));
       });
     },
     {{"login", "l0"}, {"login", "l1"}, {"meeting", "m0"}}},
    {"AnotherProgram",
     [](Pool&, const TestDb& db) {
       auto other = db.connect();
       commit(*other, [](WriteTx& tx) { ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}")); });
     },
     {{"meeting", "m1"}}},
    {"ByHandOutsideAnyProgram",
     [](Pool&, const TestDb& db) {
       auto other = db.connect();
       by_hand(*other, "INSERT INTO items(kind,id,body) VALUES('meeting','m2','{}')");
       by_hand(*other, "UPDATE items SET body='x' WHERE kind='request' AND id='r0'");
       by_hand(*other, "DELETE FROM items WHERE kind='login' AND id='l1'");
     },
     {{"login", "l1"}, {"meeting", "m2"}, {"request", "r0"}}},
    {"RowMovedToAnotherKey",
     [](Pool&, const TestDb& db) {
       by_hand(*db.connect(), "UPDATE items SET id='m7' WHERE kind='meeting' AND id='m0'");
     },
     {{"meeting", "m0"}, {"meeting", "m7"}}},
};

class ItemChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ItemChanges, TellEveryItemChangedSinceAReading) {
  TestDb db;
  auto pool = db.connect();
  commit(*pool, [](WriteTx& tx) {
    for (const char* key : {"meeting/m0", "request/r0", "login/l0", "login/l1"}) {
      const std::string_view k(key);
      const auto slash = k.find('/');
      ASSERT_TRUE(put_item_text(tx, k.substr(0, slash), k.substr(slash + 1), "{}"));
    }
  });
  const std::int64_t before = latest_item_change(*pool).value();
  EXPECT_GT(before, 0);
  GetParam().run(*pool, db);
  const std::int64_t after = latest_item_change(*pool).value();
  auto since = item_changes_since(*pool, before, 100).value();
  ASSERT_TRUE(since);
  EXPECT_EQ(since->items, GetParam().told);
  EXPECT_EQ(since->through, after);
  EXPECT_EQ(after > before, !GetParam().told.empty());
}

INSTANTIATE_TEST_SUITE_P(Store, ItemChanges, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// More changes than the reader takes, or than the table keeps, or a change that stands for every
// item: the reader learns that it cannot tell, never a part of the changes.
TEST(ItemChangesLimits, CannotTellRatherThanTellPart) {
  TestDb db;
  auto pool = db.connect();
  const std::int64_t start = latest_item_change(*pool).value();
  commit(*pool, [](WriteTx& tx) {
    for (int i = 0; i < 10; ++i)
      ASSERT_TRUE(put_item_text(tx, "meeting", fmt::format("m{}", i), "{}"));
  });
  EXPECT_FALSE(item_changes_since(*pool, start, 9).value());
  ASSERT_TRUE(item_changes_since(*pool, start, 10).value());
  EXPECT_EQ(item_changes_since(*pool, start, 10).value()->items.size(), 10u);

  // Past the kept number of changes the oldest go, and a reader from before them cannot tell.
  const std::int64_t ten = latest_item_change(*pool).value();
  // One statement of many rows: each row is a change of its own.
  commit(*pool, [](WriteTx& tx) {
    ASSERT_TRUE(
        tx.run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<$1) "
               "INSERT INTO items(kind,id,body) SELECT 'audit','a' || i,'{}' FROM n",
               {kItemChangesKept}));
  });
  const std::int64_t latest = latest_item_change(*pool).value();
  EXPECT_EQ(latest, ten + kItemChangesKept);
  EXPECT_FALSE(item_changes_since(*pool, start, 1u << 20).value());
  ASSERT_TRUE(item_changes_since(*pool, ten, 1u << 20).value());
  auto kept = pool->run("SELECT count(*) FROM item_changes").value();
  EXPECT_LE(kept.rows[0].int64(0).value(), kItemChangesKept + 1);

  if (db.is_postgres()) {
    by_hand(*pool, "TRUNCATE items");
    EXPECT_GT(latest_item_change(*pool).value(), latest);
    EXPECT_FALSE(item_changes_since(*pool, latest, 100).value());
  }
}

// Writers of one group commit and writers outside the program at the same time: every change
// shows, numbered in the order the changes committed, so that a reader never passes over one.
TEST(ItemChangesLimits, WritersAtOnceAreEachTold) {
  TestDb db;
  auto pool = db.connect();
  auto outside = db.connect();
  const std::int64_t before = latest_item_change(*pool).value();
  constexpr int kWriters = 8;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 5; ++i) {
        if (w % 4 == 3) {
          // Outside the program's write gate and lock row: autocommitted statements.
          auto r = outside->run(fmt::format(
              "INSERT INTO items(kind,id,body) VALUES('meeting','w{}-{}','{{}}')", w, i));
          if (!r) ADD_FAILURE() << r.error().text;
          continue;
        }
        auto tx = begin_write(*pool).value();
        ASSERT_TRUE(put_item_text(tx, "meeting", fmt::format("w{}-{}", w, i), "{}"));
        if (i == 2) continue;  // dropped
        ASSERT_TRUE(tx.commit());
      }
    });
  }
  // A reader that follows along: each reading's changes, taken from where the last one ended,
  // add up to every change.
  std::vector<ItemKey> followed;
  std::int64_t at = before;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (true) {
      const bool last = done.load();
      auto since = item_changes_since(*pool, at, 1000).value();
      ASSERT_TRUE(since);
      followed.insert(followed.end(), since->items.begin(), since->items.end());
      at = since->through;
      if (last) return;
    }
  });
  for (auto& t : threads) t.join();
  done = true;
  reader.join();
  std::vector<ItemKey> expected;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < 5; ++i) {
      if (w % 4 != 3 && i == 2) continue;
      expected.push_back({"meeting", fmt::format("w{}-{}", w, i)});
    }
  }
  std::sort(expected.begin(), expected.end());
  std::sort(followed.begin(), followed.end());
  followed.erase(std::unique(followed.begin(), followed.end()), followed.end());
  EXPECT_EQ(followed, expected);
}

// A change outside the program that comes while one of the program's transactions holds a
// change it has not committed yet: it is numbered after that one, so a reader that has seen it
// has not passed over the other.
TEST(ItemChangesLimits, AChangeWaitsForAnEarlierOneToCommit) {
  TestDb db;
  auto pool = db.connect();
  auto outside = db.connect();
  const std::int64_t before = latest_item_change(*pool).value();
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(put_item_text(tx, "meeting", "m-program", "{}"));
  ASSERT_TRUE(get_item_text(tx, "meeting", "m-program"));  // sent, not only queued
  std::atomic<bool> written{false};
  std::thread hand([&] {
    auto r = outside->run("INSERT INTO items(kind,id,body) VALUES('meeting','m-hand','{}')");
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    written = true;
  });
  // The hand's statement is given time to commit ahead of the program's, as it would without
  // anything holding it back; the reader looks in between.
  for (int i = 0; i < 50 && !written; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<ItemKey> seen;
  auto first = item_changes_since(*pool, before, 100).value();
  ASSERT_TRUE(first);
  seen = first->items;
  ASSERT_TRUE(tx.commit());
  hand.join();
  auto second = item_changes_since(*pool, first->through, 100).value();
  ASSERT_TRUE(second);
  seen.insert(seen.end(), second->items.begin(), second->items.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<ItemKey>{{"meeting", "m-hand"}, {"meeting", "m-program"}}));
}

}  // namespace
}  // namespace tavro::test
