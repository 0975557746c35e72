// An office that rolls back to one of the two releases before this one, as it does when a
// release misbehaves, finds its store opened and changed by this one: each earlier release must
// start on it and serve. The files in earlier_releases/ hold what each of them runs at its start
// and on the change table while it serves, as it sent them; every statement must succeed on a
// store this program made and wrote, and this program must then follow changes on it as ever
// when it comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/item_changes.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

std::vector<std::string> statements_of(const std::string& release, bool postgres) {
  const std::filesystem::path file = std::filesystem::path(TAVRO_SOURCE_DIR) /
                                     "tests/store/earlier_releases" /
                                     (release + (postgres ? "-postgres.sql" : "-sqlite.sql"));
  std::ifstream in(file);
  EXPECT_TRUE(in) << file;
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && !line.starts_with("--")) out.push_back(line);
  }
  return out;
}

// Changes this program writes and follows, and a hand's, so that the change table and its note
// hold what a store in use holds.
void use(Pool& pool, Pool& hand, const std::string& round) {
  const ItemChangeMark before = item_change_mark(pool).value();
  {
    auto tx = begin_write(pool).value();
    ASSERT_TRUE(put_item_text(tx, "meeting", "m-" + round, "{}"));
    ASSERT_TRUE(tx.commit());
  }
  ASSERT_TRUE(hand.run("INSERT INTO items(kind,id,body) VALUES('meeting','h-" + round + "','{}')"));
  auto since = item_changes_since(pool, before, 100).value();
  ASSERT_TRUE(since) << round;
  EXPECT_NE(std::find(since->items.begin(), since->items.end(), ItemKey{"meeting", "h-" + round}),
            since->items.end());
  ASSERT_TRUE(forget_item_changes(pool, since->through));
  ASSERT_TRUE(trim_item_changes(pool, 1));
  ASSERT_TRUE(hand.run("DELETE FROM items WHERE id='h-" + round + "'"));
}

TEST(EarlierReleases, StartAndServeOnAStoreThisProgramOpened) {
  TestDb db;
  if (db.is_postgres()) {
    // As the last release left it: without the note's column of the one before.
    auto pool = db.connect();
    ASSERT_TRUE(pool->run("ALTER TABLE item_changes_pruned DROP COLUMN below"));
  }
  for (const std::string release : {"445af05", "48768aa"}) {
    SCOPED_TRACE(release);
    {
      auto pool = db.connect(Clock{}, ItemChangeTracking::told_in_process);
      auto hand = db.connect();
      use(*pool, *hand, release + "-before");
    }
    // The earlier release, on one connection of its own as at its start.
    {
      auto pool = db.connect();
      auto conn = pool->acquire().value();
      for (const std::string& sql : statements_of(release, db.is_postgres())) {
        auto r = conn->run(sql, {});
        EXPECT_TRUE(r) << sql << "\n" << (r ? "" : r.error().text);
      }
    }
    // And this program again.
    auto pool = db.connect(Clock{}, ItemChangeTracking::told_in_process);
    auto hand = db.connect();
    use(*pool, *hand, release + "-after");
  }
}

}  // namespace
}  // namespace tavro::test
