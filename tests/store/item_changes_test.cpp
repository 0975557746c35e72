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

std::int64_t change_rows(Pool& pool) {
  return pool.run("SELECT count(*) FROM item_changes").value().rows.at(0).int64(0).value();
}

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
  // table, and a reader further back then cannot tell; never a part.
  insert_many(100, "a");
  auto read = item_changes_since(*pool, ten, 1000).value();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->items.size(), 100u);
  ASSERT_TRUE(forget_item_changes(*pool, read->through));
  EXPECT_FALSE(item_changes_since(*pool, ten, 1000).value());
  auto on = item_changes_since(*pool, read->through, 1000).value();
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->items.empty());
  EXPECT_EQ(pool->run("SELECT count(*) FROM item_changes").value().rows[0].int64(0).value(), 0);

  by_hand(*pool, "TRUNCATE items");
  EXPECT_FALSE(item_changes_since(*pool, read->through, 100).value());
}

// A change by hand, and then the change table emptied or cut by another hand before the reader
// comes: the reader learns that it cannot tell, never that nothing changed. A statement that
// drops nothing leaves it telling.
struct DropCase {
  const char* name;
  const char* sql;
  bool postgres_only;
  bool drops_nothing;
};

const DropCase kDropCases[] = {
    {"DeleteAll", "DELETE FROM item_changes", false, false},
    {"Truncate", "TRUNCATE item_changes", true, false},
    {"DeleteTheUnreadOne", "DELETE FROM item_changes WHERE id='m-new'", false, false},
    {"DeleteTheOneBefore", "DELETE FROM item_changes WHERE id='m-old'", false, false},
    {"DeleteNone", "DELETE FROM item_changes WHERE kind='none'", false, true},
};

class DroppedChanges : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedChanges, AreNoticedByTheNextReading) {
  TestDb db;
  if (GetParam().postgres_only && !db.is_postgres()) GTEST_SKIP() << "PostgreSQL's change table";
  auto pool = db.connect();
  auto hand = db.connect();
  by_hand(*hand, "INSERT INTO items(kind,id,body) VALUES('meeting','m-old','{}')");
  const ItemChangeMark start = item_change_mark(*pool).value();
  by_hand(*hand, "INSERT INTO items(kind,id,body) VALUES('meeting','m-read','{}')");
  auto read = item_changes_since(*pool, start, 100).value();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->items, (std::vector<ItemKey>{{"meeting", "m-read"}}));
  ASSERT_TRUE(forget_item_changes(*pool, read->through));

  // Twice: the second time from a reading made afresh after the first drop, which may have left
  // the table empty, so that no change stands where the reader is.
  ItemChangeMark at = read->through;
  for (const char* round : {"first", "again"}) {
    SCOPED_TRACE(round);
    by_hand(*hand, "UPDATE items SET body='{\"x\":1}' WHERE id='m-old'");
    by_hand(*hand,
            "INSERT INTO items(kind,id,body) VALUES('meeting','m-new','{}') "
            "ON CONFLICT(kind,id) DO UPDATE SET body='{\"y\":1}'");
    by_hand(*hand, GetParam().sql);
    auto next = item_changes_since(*pool, at, 100).value();
    if (GetParam().drops_nothing) {
      ASSERT_TRUE(next);
      EXPECT_EQ(next->items, (std::vector<ItemKey>{{"meeting", "m-new"}, {"meeting", "m-old"}}));
    } else {
      EXPECT_FALSE(next) << "a reading after the drop told " << (next ? next->items.size() : 0)
                         << " changes";
    }
    // The reader reads everything afresh.
    at = item_change_mark(*pool).value();
    ASSERT_TRUE(forget_item_changes(*pool, at));
  }
  // And goes on from there.
  by_hand(*hand, "DELETE FROM items WHERE id='m-new'");
  auto after = item_changes_since(*pool, at, 100).value();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->items, (std::vector<ItemKey>{{"meeting", "m-new"}}));
}

INSTANTIATE_TEST_SUITE_P(Store, DroppedChanges, ::testing::ValuesIn(kDropCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A transaction left open in another database of the same server: it can write nothing here, so
// the reader lets go of everything it has read all the same, and the table does not grow.
TEST(ItemChangesLimits, AnOpenTransactionInAnotherDatabaseHoldsNothingBack) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "PostgreSQL's transactions span its databases";
  TestDb elsewhere;
  auto other = elsewhere.connect();
  auto open = other->acquire().value();
  ASSERT_TRUE(open->run("BEGIN", {}));
  ASSERT_TRUE(open->run("INSERT INTO items(kind,id,body) VALUES('meeting','open','{}')", {}));

  auto pool = db.connect();
  auto hand = db.connect();
  ItemChangeMark at = item_change_mark(*pool).value();
  for (int round = 0; round < 3; ++round) {
    by_hand(*hand, fmt::format("INSERT INTO items(kind,id,body) SELECT 'meeting','r{}-'||g,'{{}}' "
                               "FROM generate_series(1,50) g",
                               round));
    auto read = item_changes_since(*pool, at, 1000).value();
    ASSERT_TRUE(read) << "round " << round;
    EXPECT_EQ(read->items.size(), 50u);
    ASSERT_TRUE(forget_item_changes(*pool, read->through));
    at = read->through;
    EXPECT_EQ(change_rows(*pool), 0) << "round " << round;
  }
  ASSERT_TRUE(open->run("ROLLBACK", {}));
}

// Nobody reads PostgreSQL's change table (no staff board open) while a hand writes on: the
// worker's pass keeps it to its window, and a reader from before then cannot tell. A pass with
// nothing past the window drops nothing, and a reader that caught up goes on telling.
TEST(ItemChangesLimits, TheWindowKeepsTheTableBoundedWithoutAReader) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "SQLite's trigger keeps its window itself";
  auto pool = db.connect();
  auto hand = db.connect();
  constexpr std::int64_t kKept = 1000;
  const ItemChangeMark start = item_change_mark(*pool).value();
  by_hand(*hand,
          "INSERT INTO items(kind,id,body) SELECT 'meeting','m'||g,'{}' "
          "FROM generate_series(1,3000) g");
  ASSERT_EQ(change_rows(*pool), 3000);
  ASSERT_TRUE(trim_item_changes(*pool, kKept));
  EXPECT_LE(change_rows(*pool), kKept);
  EXPECT_GE(change_rows(*pool), kKept - 1);
  EXPECT_FALSE(item_changes_since(*pool, start, 5000).value());

  // A reader that read everything afresh and let go of it: the window has nothing to drop.
  const ItemChangeMark fresh = item_change_mark(*pool).value();
  ASSERT_TRUE(forget_item_changes(*pool, fresh));
  EXPECT_EQ(change_rows(*pool), 0);
  by_hand(*hand, "DELETE FROM items WHERE id='m1'");
  ASSERT_TRUE(trim_item_changes(*pool, kKept));
  auto since = item_changes_since(*pool, fresh, 100).value();
  ASSERT_TRUE(since);
  EXPECT_EQ(since->items, (std::vector<ItemKey>{{"meeting", "m1"}}));
}

// Another session holds changes (a hand's DELETE or SELECT ... FOR UPDATE in a transaction still
// open): the clean-up and the trim pass over those rows rather than wait for them, and take them
// at a later call once the session has ended. While the session holds the table's note (its
// DELETE took a change nobody had read), the trim leaves everything for a later call and says who
// holds it, and the reader's clean-up waits for a later call too.
TEST(ItemChangesLimits, WhatAnotherSessionHoldsIsPassedOverNotWaitedFor) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "SQLite's writers lock the whole file";
  auto pool = db.connect();
  auto hand = db.connect();
  constexpr std::int64_t kKept = 100;
  by_hand(*hand,
          "INSERT INTO items(kind,id,body) SELECT 'meeting','m'||g,'{}' FROM "
          "generate_series(1,300) g");
  auto rows = hand->acquire().value();
  ASSERT_TRUE(rows->run("BEGIN", {}));
  ASSERT_TRUE(
      rows->run("SELECT 1 FROM item_changes WHERE seq IN (SELECT min(seq) FROM "
                "item_changes UNION SELECT max(seq) FROM item_changes) FOR UPDATE",
                {}));
  auto trimmed = trim_item_changes(*pool, kKept);
  ASSERT_TRUE(trimmed) << trimmed.error().cause.text;
  EXPECT_FALSE(trimmed->held);
  // The held oldest one stays beside the window.
  EXPECT_EQ(change_rows(*pool), kKept + 1);
  const ItemChangeMark read = item_change_mark(*pool).value();
  ASSERT_TRUE(forget_item_changes(*pool, read));
  EXPECT_EQ(change_rows(*pool), 2);
  ASSERT_TRUE(rows->run("ROLLBACK", {}));
  ASSERT_TRUE(forget_item_changes(*pool, read));
  EXPECT_EQ(change_rows(*pool), 0);

  by_hand(*hand,
          "INSERT INTO items(kind,id,body) SELECT 'meeting','n'||g,'{}' FROM "
          "generate_series(1,300) g");
  auto note = hand->acquire().value();
  const std::int64_t pid =
      note->run("SELECT pg_backend_pid()", {}).value().rows.at(0).int64(0).value();
  ASSERT_TRUE(note->run("BEGIN", {}));
  ASSERT_TRUE(
      note->run("DELETE FROM item_changes WHERE seq=(SELECT max(seq) FROM item_changes)", {}));
  for (int pass = 0; pass < 2; ++pass) {
    auto skipped = trim_item_changes(*pool, kKept);
    ASSERT_TRUE(skipped) << skipped.error().cause.text;
    ASSERT_TRUE(skipped->held);
    EXPECT_NE(skipped->held->holder.find("pid " + std::to_string(pid) + " ("), std::string::npos)
        << skipped->held->holder;
    EXPECT_EQ(change_rows(*pool), 300);
  }
  ASSERT_TRUE(forget_item_changes(*pool, item_change_mark(*pool).value()));
  EXPECT_EQ(change_rows(*pool), 300);
  ASSERT_TRUE(note->run("ROLLBACK", {}));
  auto after = trim_item_changes(*pool, kKept);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->held);
  EXPECT_EQ(change_rows(*pool), kKept);

  // A note a hand removed is no hold: the trim makes it again and trims.
  by_hand(*hand, "DELETE FROM item_changes_pruned");
  by_hand(*hand,
          "INSERT INTO items(kind,id,body) SELECT 'meeting','o'||g,'{}' FROM "
          "generate_series(1,300) g");
  auto remade = trim_item_changes(*pool, kKept);
  ASSERT_TRUE(remade);
  EXPECT_FALSE(remade->held);
  EXPECT_EQ(change_rows(*pool), kKept);
  EXPECT_EQ(
      pool->run("SELECT count(*) FROM item_changes_pruned").value().rows.at(0).int64(0).value(), 1);
}

// The program's own readers clean up what they read while the worker trims: the two take turns,
// so the trim never takes the readers' hold of the note for another session's, and every
// change the readers did not let go of is still told.
TEST(ItemChangesLimits, TheTrimTakesTurnsWithTheReadersCleanUp) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "SQLite's change table is kept by its own trigger";
  auto pool = db.connect();
  auto hand = db.connect();
  std::atomic<bool> done = false;
  std::vector<std::string> holds;
  std::thread worker([&] {
    while (!done) {
      auto trimmed = trim_item_changes(*pool, 10);
      ASSERT_TRUE(trimmed) << trimmed.error().cause.text;
      if (trimmed->held) holds.push_back(trimmed->held->holder);
    }
  });
  ItemChangeMark read = item_change_mark(*pool).value();
  for (int round = 0; round < 150; ++round) {
    by_hand(*hand, fmt::format("INSERT INTO items(kind,id,body) SELECT 'meeting','r{}-'||g,'{{}}' "
                               "FROM generate_series(1,40) g",
                               round));
    auto since = item_changes_since(*pool, read, 1000).value();
    if (!since) {
      // The trim went past this reader's mark: it reads everything again.
      read = item_change_mark(*pool).value();
    } else {
      read = since->through;
    }
    ASSERT_TRUE(forget_item_changes(*pool, read));
  }
  done = true;
  worker.join();
  EXPECT_TRUE(holds.empty()) << holds.size() << " trims met a hold, the first by "
                             << (holds.empty() ? "" : holds.front());
}

// A transaction left open in this database keeps its changes unread until it ends; the reader
// still lets go of everything it has read, so the window has nothing to drop and every reading
// meanwhile tells its changes, the open one's among them once it commits.
TEST(ItemChangesLimits, AnOpenTransactionHereMakesNoReadingWhole) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "SQLite has one writer at a time";
  auto pool = db.connect();
  auto hand = db.connect();
  auto open = hand->acquire().value();
  ASSERT_TRUE(open->run("BEGIN", {}));
  ASSERT_TRUE(open->run("INSERT INTO items(kind,id,body) VALUES('meeting','open','{}')", {}));

  constexpr std::int64_t kKept = 1000;
  ItemChangeMark at = item_change_mark(*pool).value();
  for (int round = 0; round < 6; ++round) {
    by_hand(*hand, fmt::format("INSERT INTO items(kind,id,body) SELECT 'meeting','r{}-'||g,'{{}}' "
                               "FROM generate_series(1,400) g",
                               round));
    ASSERT_TRUE(trim_item_changes(*pool, kKept));
    auto read = item_changes_since(*pool, at, 1000).value();
    ASSERT_TRUE(read) << "round " << round << " read whole";
    EXPECT_EQ(read->items.size(), 400u);
    ASSERT_TRUE(forget_item_changes(*pool, read->through));
    at = read->through;
  }
  EXPECT_EQ(change_rows(*pool), 0);
  ASSERT_TRUE(open->run("COMMIT", {}));
  auto last = item_changes_since(*pool, at, 1000).value();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->items, (std::vector<ItemKey>{{"meeting", "open"}}));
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

// A database whose change table the programs before this one made: on PostgreSQL without each
// change's transaction and with a trigger that made every statement on the items wait for a lock,
// or noting only below which transaction changes were gone; on SQLite with triggers that dropped
// an old change at every row. The start brings it up to date, and a reader follows changes on it
// as on a new one.
TEST(ItemChangesLimits, AChangeTableOfTheProgramBeforeIsBroughtUpToDate) {
  TestDb db;
  {
    auto pool = db.connect();
    if (db.is_postgres()) {
      for (const char* sql : {
               "ALTER TABLE item_changes DROP COLUMN xid",
               "DROP TABLE item_changes_pruned",
               "CREATE TABLE item_changes_pruned (id BIGINT PRIMARY KEY, below xid8 NOT NULL)",
               "INSERT INTO item_changes_pruned(id,below) VALUES(1,'0')",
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
  // Drops are noticed on it too.
  ASSERT_TRUE(forget_item_changes(*pool, since->through));
  by_hand(*db.connect(), "DELETE FROM items WHERE id='new'");
  by_hand(*db.connect(), "DELETE FROM item_changes");
  EXPECT_FALSE(item_changes_since(*pool, since->through, 100).value());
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

// A database restored from a dump of another server, whose transaction numbers ran further:
// its change table holds changes and a note from transactions this server has not begun yet.
// After the start a reader follows changes on it as on any other, not reading everything each
// time nor the same changes again and again.
TEST(ItemChangesLimits, AChangeTableFromAnotherServerIsFollowedAsEver) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "PostgreSQL's transaction numbers";
  {
    auto pool = db.connect();
    by_hand(*pool, "ALTER TABLE item_changes DISABLE TRIGGER USER");
    by_hand(*pool,
            "INSERT INTO item_changes(kind,id,xid) VALUES('meeting','far',"
            "(pg_snapshot_xmax(pg_current_snapshot())::text::bigint+1000000)::text::xid8)");
    by_hand(*pool, "ALTER TABLE item_changes ENABLE TRIGGER USER");
    by_hand(*pool,
            "UPDATE item_changes_pruned SET read_at=(pg_snapshot_xmax(pg_current_snapshot())::"
            "text::bigint+1000000)::text::xid8,read_running='{}'");
  }
  auto pool = db.connect();
  auto hand = db.connect();
  ItemChangeMark at = item_change_mark(*pool).value();
  ASSERT_TRUE(forget_item_changes(*pool, at));
  for (const char* id : {"a", "b"}) {
    by_hand(*hand,
            fmt::format("INSERT INTO items(kind,id,body) VALUES('meeting','{}','{{}}')", id));
    auto since = item_changes_since(*pool, at, 100).value();
    ASSERT_TRUE(since) << id;
    EXPECT_EQ(since->items, (std::vector<ItemKey>{{"meeting", id}}));
    ASSERT_TRUE(forget_item_changes(*pool, since->through));
    at = since->through;
  }
  EXPECT_EQ(change_rows(*pool), 0);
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
