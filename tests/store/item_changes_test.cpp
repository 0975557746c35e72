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

using namespace std::chrono_literals;

void commit(Pool& pool, const std::function<void(WriteTx&)>& work) {
  auto tx = begin_write(pool).value();
  work(tx);
  ASSERT_TRUE(tx.commit());
}

// A statement of nobody's write transaction, as a hand in the database's own shell makes it.
void by_hand(Pool& pool, std::string_view sql) { ASSERT_TRUE(pool.run(sql)) << sql; }

// What a reader learns between two readings, for each way of changing the items: from the
// database's change table, and from the program's own writers through its write gate.
struct ChangeCase {
  const char* name;
  std::function<void(Pool&, const TestDb&)> run;
  std::vector<ItemKey> recorded;             // by the change table
  std::optional<std::vector<ItemKey>> told;  // by the writers of the pool; none: untold
};

const ChangeCase kChangeCases[] = {
    {"ItemCalls",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) {
         ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
         ASSERT_TRUE(put_item_text(tx, "meeting", "m0", "{\"a\":1}"));
         ASSERT_TRUE(delete_item(tx, "host", "h9"));  // not there: no change, told all the same
         ASSERT_TRUE(remove_item(tx, "request", "r0"));
       });
     },
     {{"meeting", "m0"}, {"meeting", "m1"}, {"request", "r0"}},
     std::vector<ItemKey>{{"host", "h9"}, {"meeting", "m0"}, {"meeting", "m1"}, {"request", "r0"}}},
    {"OtherTablesOnly",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) {
         ASSERT_TRUE(tx.run("DELETE FROM reservations WHERE id='none'"));
         ASSERT_TRUE(get_item_text(tx, "meeting", "m0"));
       });
     },
     {},
     std::vector<ItemKey>{}},
    {"Dropped",
     [](Pool& pool, const TestDb&) {
       auto tx = begin_write(pool).value();
       ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
     },
     {},
     std::vector<ItemKey>{}},
    {"OwnStatementOnItems",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) {
         ASSERT_TRUE(tx.run("UPDATE items SET body='{}' WHERE kind='meeting'"));
         ASSERT_TRUE(tx.run("DELETE FROM items WHERE kind='login'"));
       });
     },
     {{"login", "l0"}, {"login", "l1"}, {"meeting", "m0"}},
     std::nullopt},
    {"OwnStatementOnOneKind",
     [](Pool& pool, const TestDb&) {
       commit(pool, [](WriteTx& tx) {
         ASSERT_TRUE(tx.run_on_item("login", "", "DELETE FROM items WHERE kind='login'", {}));
       });
     },
     {{"login", "l0"}, {"login", "l1"}},
     std::vector<ItemKey>{{"login", ""}}},
    {"AnotherProgram",
     [](Pool&, const TestDb& db) {
       auto other = db.connect();
       commit(*other, [](WriteTx& tx) { ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}")); });
     },
     {{"meeting", "m1"}},
     std::vector<ItemKey>{}},
    {"ByHandOutsideAnyProgram",
     [](Pool&, const TestDb& db) {
       auto other = db.connect();
       by_hand(*other, "INSERT INTO items(kind,id,body) VALUES('meeting','m2','{}')");
       by_hand(*other, "UPDATE items SET body='x' WHERE kind='request' AND id='r0'");
       by_hand(*other, "DELETE FROM items WHERE kind='login' AND id='l1'");
     },
     {{"login", "l1"}, {"meeting", "m2"}, {"request", "r0"}},
     std::vector<ItemKey>{}},
    {"RowMovedToAnotherKey",
     [](Pool&, const TestDb& db) {
       by_hand(*db.connect(), "UPDATE items SET id='m7' WHERE kind='meeting' AND id='m0'");
     },
     {{"meeting", "m0"}, {"meeting", "m7"}},
     std::vector<ItemKey>{}},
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
  const ItemChangeMark before = item_change_mark(*pool).value();
  const std::uint64_t told_before = pool->write_gate().changes_told();
  GetParam().run(*pool, db);
  auto since = item_changes_since(*pool, before, 100).value();
  ASSERT_TRUE(since);
  EXPECT_EQ(since->items, GetParam().recorded);
  EXPECT_EQ(pool->write_gate().changes_since(told_before, pool->write_gate().changes_told()),
            GetParam().told);
}

INSTANTIATE_TEST_SUITE_P(Store, ItemChanges, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that has the database to itself tells its writes to its readers: on PostgreSQL the
// change table leaves them out, sparing each write the trigger's insert, and they reach the
// readers all the same. Another pool's writes on the same database are recorded as ever.
TEST(ItemChangesLimits, WritesToldInProcessAreToldStill) {
  TestDb db;
  auto pool = db.connect({}, ItemChangeTracking::told_in_process);
  auto other = db.connect();
  const ItemChangeMark before = item_change_mark(*pool).value();
  const std::uint64_t told_before = pool->write_gate().changes_told();
  commit(*pool, [](WriteTx& tx) { ASSERT_TRUE(put_item_text(tx, "meeting", "own", "{}")); });
  commit(*other, [](WriteTx& tx) { ASSERT_TRUE(put_item_text(tx, "meeting", "other", "{}")); });
  by_hand(*pool, "INSERT INTO items(kind,id,body) VALUES('meeting','own-statement','{}')");
  auto since = item_changes_since(*pool, before, 100).value();
  ASSERT_TRUE(since);
  if (db.is_postgres()) {
    EXPECT_EQ(since->items, (std::vector<ItemKey>{{"meeting", "other"}}));
  } else {
    EXPECT_EQ(since->items,
              (std::vector<ItemKey>{
                  {"meeting", "other"}, {"meeting", "own"}, {"meeting", "own-statement"}}));
  }
  EXPECT_EQ(pool->write_gate().changes_since(told_before, pool->write_gate().changes_told()),
            (std::vector<ItemKey>{{"meeting", "own"}}));
}

// More changes than the reader takes, more than the table keeps, changes let go of, or a change
// that stands for every item: the reader learns that it cannot tell, never a part of the changes.
TEST(ItemChangesLimits, CannotTellRatherThanTellPart) {
  TestDb db;
  auto pool = db.connect();
  const ItemChangeMark start = item_change_mark(*pool).value();
  commit(*pool, [](WriteTx& tx) {
    for (int i = 0; i < 10; ++i)
      ASSERT_TRUE(put_item_text(tx, "meeting", fmt::format("m{}", i), "{}"));
  });
  EXPECT_FALSE(item_changes_since(*pool, start, 9).value());
  ASSERT_TRUE(item_changes_since(*pool, start, 10).value());
  const auto ten = item_changes_since(*pool, start, 10).value()->through;

  // One statement of many rows: each row is a change of its own.
  const auto insert_many = [&](std::int64_t rows, std::string_view prefix) {
    commit(*pool, [&](WriteTx& tx) {
      ASSERT_TRUE(tx.run(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM "
                                     "n WHERE i<$1) INSERT INTO items(kind,id,body) SELECT "
                                     "'audit','{}' || i,'{{}}' FROM n",
                                     prefix),
                         {rows}));
    });
  };
  if (!db.is_postgres()) {
    // SQLite keeps the newest changes: a reader from before them cannot tell once its own newest
    // change is gone, and the table stays near its size.
    insert_many(kItemChangesKept - 1024, "a");
    auto kept = item_changes_since(*pool, ten, 1u << 20).value();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->items.size(), static_cast<std::size_t>(kItemChangesKept - 1024));
    insert_many(2048, "b");
    EXPECT_FALSE(item_changes_since(*pool, ten, 1u << 20).value());
    EXPECT_TRUE(item_changes_since(*pool, kept->through, 1u << 20).value());
    auto rows = pool->run("SELECT count(*) FROM item_changes").value();
    EXPECT_LE(rows.rows[0].int64(0).value(), kItemChangesKept + 1024);
    return;
  }
  // PostgreSQL keeps changes until the reader lets go of those it has read: they are gone from the
  // table, and a reader further back then cannot tell, or (while an older transaction anywhere
  // on the server keeps them) still learns every one of them; never a part.
  insert_many(100, "a");
  auto read = item_changes_since(*pool, ten, 1000).value();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->items.size(), 100u);
  ASSERT_TRUE(forget_item_changes(*pool, read->through));
  if (auto back = item_changes_since(*pool, ten, 1000).value()) {
    EXPECT_EQ(back->items, read->items);
  }
  auto on = item_changes_since(*pool, read->through, 1000).value();
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->items.empty());
  EXPECT_EQ(
      pool->run("SELECT count(*) FROM item_changes WHERE xid<$1::xid8", {read->through.oldest})
          .value()
          .rows[0]
          .int64(0)
          .value(),
      0);

  by_hand(*pool, "TRUNCATE items");
  EXPECT_FALSE(item_changes_since(*pool, read->through, 100).value());
}

// The change table put back to an older state while a reader follows it, as a restore by hand
// does (SQLite: an older copy of the file; PostgreSQL: the items table made anew), and written on
// past where the reader stood: the reader learns that it cannot tell, not the changes after its
// number.
TEST(ItemChangesLimits, ATableThatWentBackIsNoticed) {
  TestDb db;
  auto pool = db.connect();
  auto conn = pool->acquire().value();
  const auto run = [&](std::string_view sql) { ASSERT_TRUE(conn->run(sql, {})) << sql; };
  const auto add = [&](std::initializer_list<const char*> ids) {
    for (const char* id : ids) {
      run(fmt::format("INSERT INTO items(kind,id,body) VALUES('meeting','{}','{{}}')", id));
    }
  };
  add({"a", "b", "c"});
  const ItemChangeMark before_copy = item_change_mark(*pool).value();
  if (!db.is_postgres()) {
    const std::string copy = (db.dir() / "older.db").string();
    run(fmt::format("VACUUM INTO '{}'", copy));
    add({"d", "e", "f"});
    const ItemChangeMark reader = item_change_mark(*pool).value();
    ASSERT_TRUE(item_changes_since(*pool, before_copy, 100).value());
    // The older copy's change table and numbering put back.
    run(fmt::format("ATTACH '{}' AS older", copy));
    run("DELETE FROM item_changes");
    run("INSERT INTO item_changes SELECT * FROM older.item_changes");
    run("UPDATE sqlite_sequence SET seq=(SELECT seq FROM older.sqlite_sequence WHERE "
        "name='item_changes') WHERE name='item_changes'");
    run("DETACH older");
    add({"g", "h", "i"});
    EXPECT_FALSE(item_changes_since(*pool, reader, 100).value());
    return;
  }
  const ItemChangeMark reader = item_change_mark(*pool).value();
  run("CREATE TABLE items_restored (LIKE items INCLUDING ALL)");
  run("INSERT INTO items_restored SELECT * FROM items");
  run("DROP TABLE items");
  run("ALTER TABLE items_restored RENAME TO items");
  EXPECT_FALSE(item_changes_since(*pool, reader, 100).value());
}

// A database whose change table the program before this one made: on PostgreSQL without each
// change's transaction and with a trigger that made every statement on the items wait for a lock,
// on SQLite with triggers that dropped an old change at every row. The start brings it up to
// date, and a reader follows changes on it as on a new one.
TEST(ItemChangesLimits, AChangeTableOfTheProgramBeforeIsBroughtUpToDate) {
  TestDb db;
  {
    auto pool = db.connect();
    if (db.is_postgres()) {
      for (const char* sql : {
               "ALTER TABLE item_changes DROP COLUMN xid",
               "DROP TABLE item_changes_pruned",
               "CREATE FUNCTION tavro_item_changes_order() RETURNS trigger LANGUAGE plpgsql AS $f$ "
               "BEGIN LOCK TABLE item_changes IN SHARE ROW EXCLUSIVE MODE; RETURN NULL; END $f$",
               "CREATE TRIGGER item_changes_order BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON "
               "items FOR EACH STATEMENT EXECUTE FUNCTION tavro_item_changes_order()",
               "CREATE OR REPLACE FUNCTION tavro_item_changes_row() RETURNS trigger LANGUAGE "
               "plpgsql AS $f$ BEGIN INSERT INTO item_changes(kind,id) VALUES('x','y'); RETURN "
               "NULL; END $f$",
           }) {
        by_hand(*pool, sql);
      }
    } else {
      by_hand(*pool, "DROP TRIGGER item_changes_prune");
      by_hand(*pool, "DROP TRIGGER item_changes_insert");
      by_hand(*pool,
              "CREATE TRIGGER item_changes_insert AFTER INSERT ON items BEGIN INSERT INTO "
              "item_changes(kind,id) VALUES(NEW.kind,NEW.id); DELETE FROM item_changes WHERE "
              "seq<=(SELECT max(seq) FROM item_changes)-32768; END");
    }
    by_hand(*pool, "INSERT INTO items(kind,id,body) VALUES('meeting','old','{}')");
  }
  auto pool = db.connect();
  const ItemChangeMark before = item_change_mark(*pool).value();
  by_hand(*db.connect(), "INSERT INTO items(kind,id,body) VALUES('meeting','new','{}')");
  auto since = item_changes_since(*pool, before, 100).value();
  ASSERT_TRUE(since);
  EXPECT_EQ(since->items, (std::vector<ItemKey>{{"meeting", "new"}}));
  if (db.is_postgres()) {
    EXPECT_EQ(pool->run("SELECT count(*) FROM pg_trigger WHERE tgname='item_changes_order'")
                  .value()
                  .rows[0]
                  .int64(0)
                  .value(),
              0);
  } else {
    EXPECT_EQ(pool->run("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND "
                        "name='item_changes_prune'")
                  .value()
                  .rows[0]
                  .int64(0)
                  .value(),
              1);
  }
}

// Writers of one group commit and writers outside the program at the same time: a reader that
// follows along, taking each reading from where the last one ended, passes over none of them.
TEST(ItemChangesLimits, WritersAtOnceAreEachTold) {
  TestDb db;
  auto pool = db.connect();
  auto outside = db.connect();
  const ItemChangeMark before = item_change_mark(*pool).value();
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
  std::vector<ItemKey> followed;
  ItemChangeMark at = before;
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
  sort_unique(expected);
  sort_unique(followed);
  EXPECT_EQ(followed, expected);
}

// A change by hand that commits while one of the program's transactions holds a change it has not
// committed yet: the hand's statement does not wait for the program's transaction (no lock is
// taken for the readers' sake), and a reader that has seen the hand's change has not passed
// over the program's.
TEST(ItemChangesLimits, NoWriterWaitsAndNoChangeIsPassedOver) {
  TestDb db;
  auto pool = db.connect();
  auto outside = db.connect();
  const ItemChangeMark before = item_change_mark(*pool).value();
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(put_item_text(tx, "meeting", "m-program", "{}"));
  ASSERT_TRUE(get_item_text(tx, "meeting", "m-program"));  // sent, not only queued
  std::atomic<bool> written{false};
  std::thread hand([&] {
    auto r = outside->run("INSERT INTO items(kind,id,body) VALUES('meeting','m-hand','{}')");
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    written = true;
  });
  if (db.is_postgres()) {
    // SQLite has one writer at a time; on PostgreSQL the hand writes at once.
    for (int i = 0; i < 500 && !written; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(written) << "the hand's statement waited for the program's transaction";
  }
  std::vector<ItemKey> seen;
  auto first = item_changes_since(*pool, before, 100).value();
  ASSERT_TRUE(first);
  seen = first->items;
  ASSERT_TRUE(tx.commit());
  hand.join();
  auto second = item_changes_since(*pool, first->through, 100).value();
  ASSERT_TRUE(second);
  seen.insert(seen.end(), second->items.begin(), second->items.end());
  sort_unique(seen);
  EXPECT_EQ(seen, (std::vector<ItemKey>{{"meeting", "m-hand"}, {"meeting", "m-program"}}));
}

}  // namespace
}  // namespace tavro::test
