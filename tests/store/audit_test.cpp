/*
 * Checks that append_audit stores each entry as a JSON item of kind "audit". Its members are id,
 * at, action, detail and actor, in that order, with "at" taken from the pool's clock. It also
 * checks the actor texts ActingUser produces and that an uncommitted write transaction leaves no
 * entry behind.
 */
#include <gtest/gtest.h>

#include <regex>

#include "store/audit.hpp"
#include "store/items.hpp"
#include "support/stored_ids.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using test::TestDb;

TEST(Audit, EntryHoldsFiveMembersInOrderWithTheClockTime) {
  TestDb db;
  // A fixed clock makes "at" predictable, so the pattern below can require 1700000123 exactly.
  auto pool = db.connect(Clock([] { return std::int64_t{1'700'000'123}; }));
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(append_audit(tx, ActingUser::signed_in("Budi", "budi@kantor.example.id"),
                           "Kebijakan diubah", "Pengaturan pemesanan"));
  ASSERT_TRUE(append_audit(tx, ActingUser{}, "Data latihan dibuat", ""));
  ASSERT_TRUE(tx.commit());
  auto bodies = item_bodies(*pool, "audit").value();
  ASSERT_EQ(bodies.size(), 2u);
  // The pattern fixes the member order and an id of 36 hex digits and dashes.
  const std::regex form(
      "\\{\"id\":\"([0-9a-f-]{36})\",\"at\":1700000123,\"action\":\"(.*)\",\"detail\":\"(.*)\","
      "\"actor\":\"(.*)\"\\}");
  std::set<std::string> actors;
  std::set<std::string> ids;
  for (const auto& body : bodies) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(body, m, form)) << body;
    ids.insert(m[1]);
    actors.insert(m[4]);
    // The entry is stored under its own id.
    EXPECT_EQ(get_item_text(*pool, "audit", m[1].str()).value(), body);
  }
  // Two entries written in the same transaction still get distinct ids.
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(actors, (std::set<std::string>{"Budi (budi@kantor.example.id)",
                                           "Operator internal (belum terverifikasi)"}));
}

TEST(Audit, ActingUserTexts) {
  EXPECT_EQ(ActingUser{}.current_actor(), "Operator internal (belum terverifikasi)");
  EXPECT_EQ(ActingUser{}.current_actor().size(), 39u);
  const auto actor = ActingUser::signed_in("Budi", "budi@kantor.example").current_actor();
  EXPECT_EQ(actor, "Budi (budi@kantor.example)");
  // Parentheses inside the name or email are copied as they are, with no escaping.
  EXPECT_EQ(ActingUser::signed_in("Ani (IT)", "a(b)@x.id").current_actor(), "Ani (IT) (a(b)@x.id)");
  EXPECT_EQ(ActingUser::named("").current_actor(), "");
  EXPECT_EQ(ActingUser::named("Token API: ci").current_actor(), "Token API: ci");
}

// The transaction is destroyed without commit at the closing brace, so the entry written inside it
// must vanish.
TEST(Audit, DroppedTransactionLeavesNoEntry) {
  TestDb db;
  auto pool = db.connect();
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(insert_audit_entry(tx, "Pengguna dibuat", "x", "budi@x.id"));
  }
  EXPECT_TRUE(item_bodies(*pool, "audit").value().empty());
}

}  // namespace
}  // namespace tavro::test
