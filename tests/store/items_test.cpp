/*
 * Checks the generic item store, where each body is kept under an exact kind and id pair: lookups,
 * replacement, one-time removal, JSON encoding and strict decoding, bytewise id order in listings,
 * transaction visibility and bound parameters. Each test starts from a fresh TestDb, and put
 * commits one transaction per call, so pool reads see the data at once. The pool sees committed
 * data only; an open WriteTx also sees its own writes.
 */
#include <gtest/gtest.h>

#include "store/items.hpp"
#include "support/stored_ids.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using test::TestDb;

// Errors compare by kind and text together, so a lookup must fail with exactly this message.
const ApiError kNotFound{ErrorKind::not_found, "Data tidak ditemukan"};
// A body that does not parse is a storage error, not a missing item.
const ApiError kBadData{ErrorKind::storage, "Format data tidak valid"};

class Items : public ::testing::Test {
 protected:
  // An ASSERT failure here returns only from this helper; the calling test goes on.
  void put(std::string_view kind, std::string_view id, std::string_view body) {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(put_item_text(tx, kind, id, body));
    ASSERT_TRUE(tx.commit());
  }

  TestDb db;
  std::shared_ptr<Pool> pool = db.connect();
};

// A differing kind, letter case or trailing space in the id all miss, and a kind with no items
// lists as empty rather than failing.
TEST_F(Items, MissingItemIsNotFoundAndKindAndIdMatchExactly) {
  put("meeting", "m1", "{}");
  EXPECT_EQ(get_item_text(*pool, "host", "m1").error(), kNotFound);
  EXPECT_EQ(get_item_text(*pool, "Meeting", "m1").error(), kNotFound);
  EXPECT_EQ(get_item_text(*pool, "meeting", "m1 ").error(), kNotFound);
  EXPECT_EQ(get_item_text(*pool, "meeting", "m1").value(), "{}");
  EXPECT_EQ(get_json_item(*pool, "meeting", "nope").error(), kNotFound);
  EXPECT_EQ(item_bodies(*pool, "host").value(), std::vector<std::string>{});
}

TEST_F(Items, PutReplacesTheWholeBodyAndLeavesOtherKindsAlone) {
  put("host", "x", "{\"a\":1,\"b\":2}");
  put("meeting", "x", "{\"keep\":true}");
  put("host", "x", "{\"c\":3}");
  EXPECT_EQ(get_item_text(*pool, "host", "x").value(), "{\"c\":3}");
  EXPECT_EQ(get_item_text(*pool, "meeting", "x").value(), "{\"keep\":true}");
}

// The first transaction gets true for taking the item and the second false, so only one of two
// callers can claim it.
TEST_F(Items, RemoveTellsWhichOfTwoCallersTookAOneTimeItem) {
  put("oauth_state", "s1", "{}");
  for (bool expected : {true, false}) {
    auto tx = begin_write(*pool).value();
    EXPECT_EQ(remove_item(tx, "oauth_state", "s1").value(), expected);
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(get_item_text(*pool, "oauth_state", "s1").error(), kNotFound);
}

TEST_F(Items, JsonValuesAreStoredCompactWithSortedMembers) {
  auto tx = begin_write(*pool).value();
  nlohmann::json value = {{"zeta", nullptr}, {"alpha", {1, 2}}, {"Beta", "\xC3\xA9\n\x01"}};
  ASSERT_TRUE(put_json_item(tx, "notice", "n1", value));
  ASSERT_TRUE(put_json_item(tx, "setting", "public_base_url", "https://x.example/"));
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(get_item_text(*pool, "notice", "n1").value(),
            "{\"Beta\":\"\xC3\xA9\\n\\u0001\",\"alpha\":[1,2],\"zeta\":null}");
  EXPECT_EQ(get_json_item(*pool, "notice", "n1").value(), value);
  EXPECT_EQ(get_json_item(*pool, "setting", "public_base_url").value(), "https://x.example/");
}

// A body must be exactly one JSON value; trailing text, a cut-off value, an empty body or two
// values in a row all fail with kBadData.
TEST_F(Items, BodiesDecodeStrictlyButAllowSurroundingWhiteSpace) {
  const struct {
    std::string_view body;
    bool good;
  } cases[] = {
      {" {\"a\":1}\n", true}, {"42", true},       {"null", true}, {"\"text\"", true},
      {"{\"a\":1} x", false}, {"{\"a\":", false}, {"", false},    {"[1,2] [3]", false},
  };
  for (const auto& c : cases) {
    put("feed", "f", c.body);
    auto v = get_json_item(*pool, "feed", "f");
    EXPECT_EQ(bool(v), c.good) << c.body;
    // The error is read only when decoding failed as the case expects; otherwise there is none to
    // read.
    if (!c.good && !v) {
      EXPECT_EQ(v.error(), kBadData);
    }
  }
}

// Listing does not skip a broken body: the whole call fails, both through the pool and inside a
// transaction.
TEST_F(Items, OneUndecodableBodyFailsTheWholeList) {
  put("notice", "a", "{\"ok\":1}");
  put("notice", "b", "{broken");
  put("notice", "c", "{\"ok\":3}");
  EXPECT_EQ(list_json_items(*pool, "notice").error(), kBadData);
  auto tx = begin_write(*pool).value();
  EXPECT_EQ(list_json_items(tx, "notice").error(), kBadData);
}

TEST_F(Items, ListsComeInBytewiseIdOrderOnEveryEngine) {
  // Inserted out of order; ids that differ in case, accents and digits.
  const std::vector<std::string> ids = {"b1",           "a2",    "a10",   "Zebra", "apple",
                                        "\xC3\x89mile", "emile", "Emile", "_x",    "\xC3\xA9mile"};
  for (const auto& id : ids) put("host", id, "\"" + id + "\"");
  std::vector<std::string> expected = ids;
  // The expected order puts uppercase first, then _, then lowercase, with a10 before a2 and the
  // multibyte ids last.
  std::sort(expected.begin(), expected.end());  // std::string compares unsigned bytes
  EXPECT_EQ(expected, (std::vector<std::string>{"Emile", "Zebra", "_x", "a10", "a2", "apple", "b1",
                                                "emile", "\xC3\x89mile", "\xC3\xA9mile"}));
  std::vector<std::string> listed;
  for (const auto& v : list_json_items(*pool, "host").value())
    listed.push_back(v.get<std::string>());
  EXPECT_EQ(listed, expected);
  auto tx = begin_write(*pool).value();
  listed.clear();
  for (const auto& v : list_json_items(tx, "host").value()) listed.push_back(v.get<std::string>());
  EXPECT_EQ(listed, expected);
}

// Within tx the later put wins and deletes hide items, while the pool keeps the committed bodies
// until commit; deleting an absent id succeeds, and a delete followed by a put leaves the put.
TEST_F(Items, TransactionSeesItsOwnWritesWhilePoolSeesCommittedData) {
  put("meeting", "m", "\"old\"");
  put("meeting", "gone", "\"here\"");
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(put_item_text(tx, "meeting", "m", "\"first\""));
  ASSERT_TRUE(put_item_text(tx, "meeting", "m", "\"new\""));
  ASSERT_TRUE(delete_item(tx, "meeting", "gone"));
  ASSERT_TRUE(delete_item(tx, "meeting", "never-existed"));
  EXPECT_EQ(get_item_text(tx, "meeting", "m").value(), "\"new\"");
  EXPECT_EQ(get_item_text(tx, "meeting", "gone").error(), kNotFound);
  EXPECT_EQ(get_item_text(*pool, "meeting", "m").value(), "\"old\"");
  EXPECT_EQ(get_item_text(*pool, "meeting", "gone").value(), "\"here\"");
  ASSERT_TRUE(delete_item(tx, "meeting", "m"));
  ASSERT_TRUE(put_item_text(tx, "meeting", "m", "\"again\""));
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(get_item_text(*pool, "meeting", "m").value(), "\"again\"");
  EXPECT_EQ(get_item_text(*pool, "meeting", "gone").error(), kNotFound);
}

// The quotes and SQL in evil are stored as plain text, and the count of 1 shows the listing
// matched that kind by value.
TEST_F(Items, KindsAndIdsAreBoundNeverSpliced) {
  const std::string evil = "x'); DROP TABLE items; --";
  put(evil, evil, "\"ok\"");
  EXPECT_EQ(get_item_text(*pool, evil, evil).value(), "\"ok\"");
  EXPECT_EQ(item_bodies(*pool, evil).value().size(), 1u);
}

}  // namespace
}  // namespace tavro::test
