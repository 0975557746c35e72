// Meetings and e-mails found by one member of their stored body, through an index of it, in
// bytewise id order, on both engines; bodies that are not JSON or lack the member are skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/email_items.hpp"
#include "store/items.hpp"
#include "store/meeting_items.hpp"
#include "store/request_items.hpp"
#include "support/stored_ids.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using test::TestDb;
using Texts = std::vector<std::string>;

// The open upper edge of time windows; -kMax serves as the open lower one.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

using Bodies = std::vector<std::pair<std::string, std::string>>;

// Each test gets a fresh database and one pool; pool() hands out that pool as a reference.
class MemberLookups : public testing::Test {
 protected:
  Pool& pool() { return *pool_; }
  // Stores the bodies under their ids as items of the kind, in one committed transaction.
  void store(const std::string& kind, const Bodies& bodies) {
    auto tx = begin_write(*pool_).value();
    // An ASSERT here returns only from store, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test; the id names the body that failed.
    for (const auto& [id, body] : bodies) ASSERT_TRUE(put_item_text(tx, kind, id, body)) << id;
    ASSERT_TRUE(tx.commit());
  }

  TestDb db_;
  // Connected from db_ in its initializer, so db_ must stay declared first.
  std::shared_ptr<Pool> pool_ = db_.connect();
};

TEST_F(MemberLookups, FindOnlyTheMatchingItemsInIdOrder) {
  // Bodies that are not JSON ("broken") or not an object ("plain") are skipped by every lookup
  // rather than failing it, and a null or missing member never matches.
  ASSERT_NO_FATAL_FAILURE(store(
      "meeting",
      {
          {"m3", R"({"id":"m3","replaces":"m1","series_id":"s1","zoom_id":"81","end_at":300})"},
          {"m2", R"({"id":"m2","replaces":"m1","series_id":null,"zoom_id":"82","end_at":200})"},
          {"\xc3\xa9",
           "{\"id\":\"\xc3\xa9\",\"series_id\":\"s1\",\"zoom_id\":\"81\",\"end_at\":250}"},
          {"M", R"({"id":"M","replaces":"m2","end_at":100})"},
          {"n", R"({"id":"n","end_at":"300"})"},  // a text, not a time
          {"broken", "{"},
          {"plain", "\"m1\""},
      }));
  // e4 is not JSON and so appears in no email listing.
  ASSERT_NO_FATAL_FAILURE(
      store("email", {
                         {"e2", R"({"id":"e2","status":"queued","created_at":50})"},
                         {"e1", R"({"id":"e1","status":"queued","created_at":500})"},
                         {"e3", R"({"id":"e3","status":"sent","created_at":10})"},
                         {"e4", "{"},
                     }));
  // Another kind with the same members is never found.
  ASSERT_NO_FATAL_FAILURE(store(
      "request", {{"r", R"({"id":"r","replaces":"m1","series_id":"s1","status":"queued"})"}}));
  struct Case {
    const char* what;
    // Each lookup runs through the one write transaction opened below.
    std::function<Result<std::vector<ItemText>>(WriteTx&)> lookup;
    Texts expected;
  };
  // Ids come back bytewise ordered, so m2 precedes m3 and the multibyte id follows every ASCII
  // one; zoom id 8 finds nothing because the member must equal the text, not start with it.
  const std::vector<Case> cases = {
      {"moves of m1",
       [](WriteTx& tx) { return list_meeting_texts_replacing(tx, "m1"); },
       {"m2", "m3"}},
      {"moves of m2", [](WriteTx& tx) { return list_meeting_texts_replacing(tx, "m2"); }, {"M"}},
      {"moves of m9", [](WriteTx& tx) { return list_meeting_texts_replacing(tx, "m9"); }, {}},
      {"series s1",
       [](WriteTx& tx) { return list_meeting_texts_of_series(tx, "s1"); },
       {"m3", "\xc3\xa9"}},
      {"zoom 81",
       [](WriteTx& tx) { return list_meeting_texts_by_zoom_id(tx, "81"); },
       {"m3", "\xc3\xa9"}},
      {"zoom 8", [](WriteTx& tx) { return list_meeting_texts_by_zoom_id(tx, "8"); }, {}},
  };
  {
    // The braces end this transaction before the pool lookups below run.
    auto tx = begin_write(pool()).value();
    for (const auto& c : cases) {
      auto found = c.lookup(tx);
      // ASSERT stops the test before a failed result is dereferenced.
      ASSERT_TRUE(found) << c.what;
      // Compared as vectors, so the order of the found items is checked as well as which ones.
      EXPECT_EQ(ids_of(*found), c.expected) << c.what;
    }
  }

  struct Window {
    std::int64_t after, before;
    Texts expected;
  };
  // Both edges are exclusive: (100, 300) keeps m2 at 200 and the one at 250 but drops M at 100 and
  // m3 at 300; (99, max) adds M and m3; (300, max) is empty; n never appears, since its end_at is
  // a text.
  for (const auto& w : std::vector<Window>{{100, 300, {"m2", "\xc3\xa9"}},
                                           {99, kMax, {"M", "m2", "m3", "\xc3\xa9"}},
                                           {300, kMax, {}},
                                           {-kMax, 101, {"M"}}}) {
    auto found = list_meeting_texts_ending_between(pool(), w.after, w.before);
    ASSERT_TRUE(found);
    EXPECT_EQ(ids_of(*found), w.expected) << w.after << ".." << w.before;
  }

  // queued lists e1 before e2 though e2 was stored first.
  EXPECT_EQ(ids_of(list_email_texts_by_status(pool(), "queued").value()), (Texts{"e1", "e2"}));
  EXPECT_EQ(ids_of(list_email_texts_by_status(pool(), "sent").value()), (Texts{"e3"}));
  // The cut-off is exclusive: before 500 leaves out e1 at 500, and before 10 leaves out e3 at 10,
  // so that list is empty.
  EXPECT_EQ(ids_of(list_email_texts_created_before(pool(), 500).value()), (Texts{"e2", "e3"}));
  EXPECT_TRUE(list_email_texts_created_before(pool(), 10).value().empty());
}

// Member lookups follow the body inside one uncommitted transaction: nulling replaces drops m2
// from the lookup, and a new item holding the member joins it.
TEST_F(MemberLookups, AChangedMemberMovesTheItemAtOnce) {
  auto tx = begin_write(pool()).value();
  ASSERT_TRUE(put_item_text(tx, "meeting", "m2", R"({"id":"m2","replaces":"m1"})"));
  // ASSERT, since the removal checked below means something only if m2 was found here.
  ASSERT_EQ(list_meeting_texts_replacing(tx, "m1").value().size(), 1u);
  ASSERT_TRUE(put_item_text(tx, "meeting", "m2", R"({"id":"m2","replaces":null})"));
  EXPECT_TRUE(list_meeting_texts_replacing(tx, "m1").value().empty());
  ASSERT_TRUE(delete_item(tx, "meeting", "m2"));
  ASSERT_TRUE(put_item_text(tx, "meeting", "m3", R"({"id":"m3","replaces":"m1"})"));
  EXPECT_EQ(ids_of(list_meeting_texts_replacing(tx, "m1").value()), (Texts{"m3"}));
}

// The lookups of the push notices, the slot check and a meeting's mail: a window's edges (a
// start exactly at its opening is out, exactly at its close is in), an ended meeting exactly at
// the cut-off is in, cancelled or past records are found by what they hold and left to the
// caller, and another kind or a body that is not JSON is never found.
TEST_F(MemberLookups, NoticeAndMailLookupsFindOnlyWhatTheyAskFor) {
  // Starts at 1000, 1600 and 1601 sit on the window edges used below; h's start is a text and g's
  // end is null, so neither is ever in a time window.
  ASSERT_NO_FATAL_FAILURE(
      store("meeting",
            {
                {"a", R"({"id":"a","start_at":1000,"execution":"scheduled","status":"confirmed"})"},
                {"b", R"({"id":"b","start_at":1600,"execution":"scheduled","status":"cancelled"})"},
                {"c", R"({"id":"c","start_at":1601,"execution":"scheduled","status":"confirmed"})"},
                {"d", R"({"id":"d","start_at":500,"execution":"live","actual_start":600})"},
                {"e", R"({"id":"e","start_at":100,"execution":"ended","actual_end":900})"},
                {"f", R"({"id":"f","start_at":100,"execution":"ended","actual_end":899})"},
                {"g", R"({"id":"g","start_at":100,"execution":"ended","actual_end":null})"},
                {"h", R"({"id":"h","start_at":"1500","execution":"live"})"},
                {"broken", "{"},
            }));
  // Requests created at 99 and 100, and at 50 and 500, test the inclusive since edge; r6 is not
  // JSON.
  ASSERT_NO_FATAL_FAILURE(
      store("request",
            {
                {"r1", R"({"id":"r1","status":"submitted","created_at":100,"meeting_id":null})"},
                {"r2", R"({"id":"r2","status":"submitted","created_at":99,"meeting_id":null})"},
                {"r3", R"({"id":"r3","status":"approved","created_at":500,"meeting_id":"a"})"},
                {"r4", R"({"id":"r4","status":"approved","created_at":50,"meeting_id":"a"})"},
                {"r5", R"({"id":"r5","status":"rejected","created_at":700,"meeting_id":"b"})"},
                {"r6", "{"},
            }));
  // Another kind with the same members is never found.
  ASSERT_NO_FATAL_FAILURE(store(
      "operation",
      {{"o",
        R"({"id":"o","start_at":1200,"execution":"live","status":"submitted","meeting_id":"a",)"
        R"("created_at":100,"actual_end":900})"}}));
  // These lookups take no transaction and run through the pool.
  struct Case {
    const char* what;
    std::function<Result<std::vector<ItemText>>()> lookup;
    Texts expected;
  };
  // The lambdas capture this reference, so they read through the fixture's pool.
  Pool& p = pool();
  // Start windows open exclusive and close inclusive: (999, 1600] takes a at 1000 and cancelled b
  // at 1600, (1000, 1601] takes b and c; ended-since is inclusive, so 900 finds e and 899 adds f,
  // while g with a null end is never found; requests since 100 skip r2 at 99, and since 50 keeps
  // r4 at 50.
  const std::vector<Case> cases = {
      {"starting in (999, 1600]",
       [&] { return list_meeting_texts_starting_between(p, 999, 1600); },
       {"a", "b"}},
      {"starting in (1000, 1601]",
       [&] { return list_meeting_texts_starting_between(p, 1000, 1601); },
       {"b", "c"}},
      {"starting in (1601, max]",
       [&] { return list_meeting_texts_starting_between(p, 1601, kMax); },
       {}},
      {"running", [&] { return list_meeting_texts_with_execution(p, "live"); }, {"d", "h"}},
      {"ended since 900", [&] { return list_meeting_texts_ended_since(p, 900); }, {"e"}},
      {"ended since 899", [&] { return list_meeting_texts_ended_since(p, 899); }, {"e", "f"}},
      {"ended since 901", [&] { return list_meeting_texts_ended_since(p, 901); }, {}},
      {"waiting since 100",
       [&] { return list_request_texts_with_status_since(p, "submitted", 100); },
       {"r1"}},
      {"waiting since 0",
       [&] { return list_request_texts_with_status_since(p, "submitted", 0); },
       {"r1", "r2"}},
      {"approved since 50",
       [&] { return list_request_texts_with_status_since(p, "approved", 50); },
       {"r3", "r4"}},
  };
  for (const auto& c : cases) {
    auto found = c.lookup();
    ASSERT_TRUE(found) << c.what;
    EXPECT_EQ(ids_of(*found), c.expected) << c.what;
  }
  // The same sort of lookups through a transaction: h counts as live though its start is a text,
  // since only execution is read; meeting c has no requests.
  auto tx = begin_write(pool()).value();
  EXPECT_EQ(ids_of(list_live_meeting_texts(tx).value()), (Texts{"d", "h"}));
  EXPECT_EQ(ids_of(list_request_texts_of_meeting(tx, "a").value()), (Texts{"r3", "r4"}));
  EXPECT_EQ(ids_of(list_request_texts_of_meeting(tx, "b").value()), (Texts{"r5"}));
  EXPECT_TRUE(list_request_texts_of_meeting(tx, "c").value().empty());
}

// A host's meetings of one status for the Zoom import, and those still ahead: other hosts,
// other statuses and an end exactly at the moment are left out.
TEST_F(MemberLookups, HostMeetingLookupsFindOnlyThatHostsMeetingsOfTheStatus) {
  // e has a null end_at yet is still a confirmed meeting of h1; c differs only by status and d
  // only by host.
  ASSERT_NO_FATAL_FAILURE(
      store("meeting", {
                           {"a", R"({"id":"a","host_id":"h1","status":"confirmed","end_at":100})"},
                           {"b", R"({"id":"b","host_id":"h1","status":"confirmed","end_at":101})"},
                           {"c", R"({"id":"c","host_id":"h1","status":"cancelled","end_at":500})"},
                           {"d", R"({"id":"d","host_id":"h2","status":"confirmed","end_at":500})"},
                           {"e", R"({"id":"e","host_id":"h1","status":"confirmed","end_at":null})"},
                           {"broken", "{"},
                       }));
  ASSERT_NO_FATAL_FAILURE(
      store("request", {{"r", R"({"id":"r","host_id":"h1","status":"confirmed","end_at":900})"}}));
  // The status lookup ignores end_at, so e is listed here.
  EXPECT_EQ(ids_of(list_meeting_texts_of_host(pool(), "h1", "confirmed").value()),
            (Texts{"a", "b", "e"}));
  EXPECT_EQ(ids_of(list_meeting_texts_of_host(pool(), "h1", "cancelled").value()), (Texts{"c"}));
  EXPECT_TRUE(list_meeting_texts_of_host(pool(), "h3", "confirmed").value().empty());
  auto tx = begin_write(pool()).value();
  // The ending-after edge is exclusive: after 100 drops a at 100, after 99 keeps it, e with a null
  // end is left out, and d ending exactly at 500 makes the h2 list empty.
  EXPECT_EQ(ids_of(list_meeting_texts_of_host_ending_after(tx, "h1", "confirmed", 100).value()),
            (Texts{"b"}));
  EXPECT_EQ(ids_of(list_meeting_texts_of_host_ending_after(tx, "h1", "confirmed", 99).value()),
            (Texts{"a", "b"}));
  EXPECT_TRUE(list_meeting_texts_of_host_ending_after(tx, "h2", "confirmed", 500).value().empty());
}

// The statements as the lookups run them: each must go through its own index, not through the
// primary key's kind prefix, which would read every item of the kind.
TEST_F(MemberLookups, SqliteFindsThemThroughTheirIndexes) {
  if (db_.is_postgres()) GTEST_SKIP() << "the plan text is SQLite's";
  // The member expression as the lookups write it: CASE WHEN json_valid turns a malformed body
  // into NULL, since json_extract raises an error on one, and SQLite uses an expression index only
  // when the query repeats the indexed expression exactly.
  constexpr std::string_view kMember = "json_extract(CASE WHEN json_valid(body) THEN body END,";
  // Minutes booked ahead are two sums, each over its own table, so this statement is checked
  // twice, once per index.
  const std::string kMinutesAhead =
      "SELECT CAST(COALESCE((SELECT SUM(minutes) FROM reservation_days INDEXED BY "
      "reservation_days_host_day WHERE host_id=$1 AND day>$1),0)+COALESCE((SELECT "
      "SUM((end_at-start_at)/60) FROM reservations INDEXED BY reservations_host_end WHERE "
      "host_id=$1 AND end_at>$1 AND end_at<=$1),0) AS BIGINT)";
  // Every placeholder is $1, so the single bound 1 fills them all and only the plan is read; a
  // statement with INDEXED BY fails to prepare if SQLite cannot use that index, which the ASSERT
  // on the plan catches.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {fmt::format("SELECT id,body FROM items WHERE kind='meeting' AND {}'$.replaces')=$1",
                   kMember),
       "items_meeting_replaces"},
      {fmt::format("SELECT id,body FROM items WHERE kind='meeting' AND {}'$.series_id')=$1",
                   kMember),
       "items_meeting_series"},
      {fmt::format("SELECT id,body FROM items WHERE kind='meeting' AND {}'$.zoom_id')=$1", kMember),
       "items_meeting_zoom"},
      {fmt::format("SELECT id,body FROM items INDEXED BY items_meeting_end WHERE kind='meeting' "
                   "AND {0}'$.end_at')>$1 AND {0}'$.end_at')<$1",
                   kMember),
       "items_meeting_end"},
      {fmt::format("SELECT id,body FROM items WHERE kind='email' AND {}'$.status')=$1", kMember),
       "items_email_status"},
      {fmt::format("SELECT id,body FROM items INDEXED BY items_email_created WHERE kind='email' "
                   "AND {}'$.created_at')<$1",
                   kMember),
       "items_email_created"},
      {fmt::format("SELECT id,body FROM items INDEXED BY items_meeting_start WHERE "
                   "kind='meeting' AND {0}'$.start_at')>$1 AND {0}'$.start_at')<=$1",
                   kMember),
       "items_meeting_start"},
      {fmt::format("SELECT id,body FROM items INDEXED BY items_meeting_execution WHERE "
                   "kind='meeting' AND {}'$.execution')=$1",
                   kMember),
       "items_meeting_execution"},
      {fmt::format("SELECT id,body FROM items INDEXED BY items_meeting_execution WHERE "
                   "kind='meeting' AND {0}'$.execution')='ended' AND {0}'$.actual_end')>=$1",
                   kMember),
       "items_meeting_execution"},
      {fmt::format("SELECT id,body FROM items WHERE kind='request' AND {}'$.meeting_id')=$1",
                   kMember),
       "items_request_meeting"},
      {fmt::format("SELECT id,body FROM items INDEXED BY items_request_status WHERE "
                   "kind='request' AND {0}'$.status')=$1 AND {0}'$.created_at')>=$1",
                   kMember),
       "items_request_status"},
      {fmt::format("SELECT id,body FROM items INDEXED BY items_meeting_host_status WHERE "
                   "kind='meeting' AND {0}'$.host_id')=$1 AND {0}'$.status')=$1",
                   kMember),
       "items_meeting_host_status"},
      {fmt::format("SELECT id,body FROM items INDEXED BY items_meeting_host_status WHERE "
                   "kind='meeting' AND {0}'$.host_id')=$1 AND {0}'$.status')=$1 AND "
                   "{0}'$.end_at')>$1",
                   kMember),
       "items_meeting_host_status"},
      // The reservation rows of a host around a slot, and its minutes booked ahead.
      {"SELECT MAX(end_at/2-start_at/2) FROM reservations INDEXED BY reservations_host_length "
       "WHERE host_id=$1",
       "reservations_host_length"},
      {"SELECT meeting_id,start_at,end_at FROM reservations INDEXED BY reservations_host_time "
       "WHERE host_id=$1 AND start_at>=$1 AND start_at<$1 AND end_at>$1",
       "reservations_host_time"},
      {kMinutesAhead, "reservation_days_host_day"},
      {kMinutesAhead, "reservations_host_end"},
  };
  for (const auto& [sql, index] : cases) {
    auto plan = pool().run("EXPLAIN QUERY PLAN " + sql, {std::int64_t{1}});
    ASSERT_TRUE(plan) << sql << ": " << plan.error().text;
    std::string text;
    // Column 3 of each plan row is its detail text.
    for (const auto& row : plan->rows) text += row.text(3).value() + "\n";
    // The trailing space keeps an index name from matching a longer one that begins with it; a
    // covering index counts as well.
    EXPECT_TRUE(text.find("USING INDEX " + index + " ") != std::string::npos ||
                text.find("USING COVERING INDEX " + index + " ") != std::string::npos)
        << sql << "\n"
        << text;
  }
}

}  // namespace
}  // namespace tavro::test
