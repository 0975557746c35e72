#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro::test {

// Stores `body` as the item's body with plain SQL, past every record writer, as a damaged row or
// one written by some other tool would be, in a committed write.
inline void damage_item(Pool& pool, std::string_view kind, std::string_view id,
                        std::string_view body) {
  auto tx = begin_write(pool);
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(tx->run("DELETE FROM items WHERE kind=$1 AND id=$2", {kind, id}));
  ASSERT_TRUE(tx->run("INSERT INTO items(kind,id,body) VALUES($1,$2,$3)", {kind, id, body}));
  ASSERT_TRUE(tx->commit());
}

// Takes the row away again, in a committed write.
inline void drop_item(Pool& pool, std::string_view kind, std::string_view id) {
  auto tx = begin_write(pool);
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(tx->run("DELETE FROM items WHERE kind=$1 AND id=$2", {kind, id}));
  ASSERT_TRUE(tx->commit());
}

}  // namespace tavro::test
