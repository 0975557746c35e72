/*
 * Tests typed storage of records as items in the shared item table, and the fixed orderings
 * applied to lists of those records. A record is written as compact text under a caller-given kind
 * and key, read back and compared, and a single malformed body makes the typed read or list fail.
 * Each record type is checked against the kind word it reads from, and a meeting's times, widened
 * by a gap policy, become a stored reservation row. The second group sorts in-memory records and
 * checks how ties fall, ending with audit entries timestamped through an injected clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "records/attendance.hpp"
#include "records/audit.hpp"
#include "records/connection.hpp"
#include "records/email.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "records/org.hpp"
#include "records/request.hpp"
#include "records/user.hpp"
#include "store/audit.hpp"
#include "store/item_kinds.hpp"
#include "store/items.hpp"
#include "store/orderings.hpp"
#include "store/reservations.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using test::TestDb;

// Builds a confirmed, scheduled one-hour meeting for host h1; the topic holds non-ASCII bytes and
// double quotes so the stored body shows which characters get escaped.
Meeting meeting(std::string id, std::int64_t start) {
  Meeting m;
  m.id = std::move(id);
  m.input.topic = "Rapat \xC3\xA9\"q\"";
  m.input.host_id = "h1";
  m.input.start_at = start;
  m.input.end_at = start + 3600;
  m.status = MeetingStatus::confirmed;
  m.execution = MeetingExecution::scheduled;
  m.source = MeetingSource::app;
  return m;
}

TEST(TypedItems, PutWritesTheExactCompactBodyAndReadsItBack) {
  TestDb db;
  auto pool = db.connect();
  const Meeting m = meeting("m1", 1000);
  auto tx = begin_write(*pool).value();
  // The key comes from the caller, not from the record.
  ASSERT_TRUE(put_item(tx, "meeting", "stored-under-this", m));
  ASSERT_TRUE(tx.commit());
  const std::string body = get_item_text(*pool, "meeting", "stored-under-this").value();
  EXPECT_EQ(body, write_text(m));
  EXPECT_TRUE(body.starts_with("{\"id\":\"m1\",\"topic\":\"Rapat \xC3\xA9\\\"q\\\"\",")) << body;
  // Empty optional members are written out as null, not left out of the body.
  EXPECT_NE(body.find("\"zoom_id\":null,\"join_url\":null"), std::string::npos) << body;
  // No space appears anywhere after the division member, so the output is compact to its end.
  EXPECT_EQ(body.find(' ', body.find("\"division\"")), std::string::npos);
  EXPECT_EQ(get_item<Meeting>(*pool, "meeting", "stored-under-this").value(), m);
  // The record's own id is not a key here, because the item was stored under the caller's key.
  EXPECT_EQ(get_item<Meeting>(*pool, "meeting", "m1").error(), not_found_error());
}

// A typed list fails as a whole with the storage error when any body cannot be read, rather than
// skipping that body.
TEST(TypedItems, OneBodyMissingARequiredMemberFailsTheList) {
  TestDb db;
  auto pool = db.connect();
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(put_item(tx, "meeting", "a", meeting("a", 1)));
  // A body holding only an id lacks the other required meeting members.
  ASSERT_TRUE(put_item_text(tx, "meeting", "b", "{\"id\":\"b\"}"));
  ASSERT_TRUE(put_item(tx, "meeting", "c", meeting("c", 2)));
  const ApiError bad{ErrorKind::storage, "Format data tidak valid"};
  EXPECT_EQ(list_items<Meeting>(tx, "meeting").error(), bad);
  EXPECT_EQ(get_item<Meeting>(tx, "meeting", "b").error(), bad);
  // Reads through the same open transaction see its own writes, so after the delete the list holds
  // the two good meetings.
  ASSERT_TRUE(delete_item(tx, "meeting", "b"));
  auto listed = list_items<Meeting>(tx, "meeting");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
}

TEST(TypedItems, MeetingsSortByStartAndReserveTheirHost) {
  std::vector<Meeting> list{meeting("a", 300), meeting("b", 100), meeting("c", 300)};
  // Starts 300, 100 and 300 sort to "bac": the tie at 300 comes out a before c.
  sort_meetings_by_start_asc(list);
  EXPECT_EQ(list[0].id + list[1].id + list[2].id, "bac");
  std::vector<const Meeting*> refs{&list[2], &list[1], &list[0]};
  // The pointer list starts reversed (c, b, a) and still sorts b first.
  sort_meeting_refs_by_start_asc(refs);
  EXPECT_EQ(refs[0]->id, "b");

  struct Policy {
    std::int64_t before_minutes = 10, after_minutes = 10;
  };
  TestDb db;
  auto pool = db.connect();
  auto tx = begin_write(*pool).value();
  // list[0] is meeting b, running from 100 to 3700; ten-minute gaps widen each end by 600 seconds,
  // giving -500 and 4300.
  ASSERT_TRUE(insert_reservation(tx, "r1", "b", list[0].input, Policy{}));
  ASSERT_TRUE(tx.commit());
  auto row = pool->run("SELECT host_id,start_at,end_at FROM reservations").value().rows.at(0);
  EXPECT_EQ(row.text(0).value(), "h1");
  EXPECT_EQ(row.int64(1).value(), 100 - 600);
  EXPECT_EQ(row.int64(2).value(), 3700 + 600);
}

// A stored record is found under the kind word its type was always stored under: databases and
// backups written by earlier programs hold these words, so a type that named another would lose
// every item of its kind without an error.
template <class T>
Result<std::string> stored_text_of(Pool& pool, std::string_view id) {
  // The kind word comes from T alone, and the wrapper gives each type the same signature so it
  // fits the function pointer in the table.
  return get_item_text<T>(pool, id);
}

TEST(TypedItems, EachRecordTypeReadsTheKindWordItWasAlwaysStoredUnder) {
  TestDb db;
  auto pool = db.connect();
  struct Case {
    const char* type;
    std::string_view word;
    Result<std::string> (*read)(Pool&, std::string_view);
  };
  // Five types share the word "setting", so within that kind only the key tells their items apart.
  const Case cases[] = {
      {"Meeting", "meeting", stored_text_of<Meeting>},
      {"Host", "host", stored_text_of<Host>},
      {"RequestRecord", "request", stored_text_of<RequestRecord>},
      {"Operation", "operation", stored_text_of<Operation>},
      {"Email", "email", stored_text_of<Email>},
      {"Audit", "audit", stored_text_of<Audit>},
      {"Attendance", "attendance", stored_text_of<Attendance>},
      {"ConnectionRecord", "connection", stored_text_of<ConnectionRecord>},
      {"Policy", "policy", stored_text_of<Policy>},
      {"Link", "cal_link", stored_text_of<Link>},
      {"Mapping", "cal_event", stored_text_of<Mapping>},
      {"Subscription", "push_sub", stored_text_of<Subscription>},
      {"User", "user", stored_text_of<User>},
      {"ApiToken", "api_token", stored_text_of<ApiToken>},
      {"Org", "setting", stored_text_of<Org>},
      {"Smtp", "setting", stored_text_of<Smtp>},
      {"SsoSettings", "setting", stored_text_of<SsoSettings>},
      {"VapidRecord", "setting", stored_text_of<VapidRecord>},
      {"Status", "setting", stored_text_of<Status>},
  };
  {
    auto tx = begin_write(*pool).value();
    for (const auto& c : cases) {
      // fmt's doubled braces yield a body such as {"of":"Meeting"}, stored under the listed word
      // with the type name as the key.
      ASSERT_TRUE(put_item_text(tx, c.word, c.type, fmt::format(R"({{"of":"{}"}})", c.type)));
    }
    ASSERT_TRUE(tx.commit());
  }
  for (const auto& c : cases) {
    auto text = c.read(*pool, c.type);
    ASSERT_TRUE(text) << c.type;
    EXPECT_EQ(*text, fmt::format(R"({{"of":"{}"}})", c.type)) << c.type;
  }
}

}  // namespace
}  // namespace tavro::test

namespace tavro::test {
namespace {

template <class R>
std::vector<std::string> ids_of(const std::vector<R>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  return out;
}

// Each record is value-initialized and gets only its id and created_at.
template <class R>
std::vector<R> created(std::initializer_list<std::pair<const char*, std::int64_t>> rows) {
  std::vector<R> out;
  for (const auto& [id, at] : rows) {
    R r{};
    r.id = id;
    r.created_at = at;
    out.push_back(r);
  }
  return out;
}

// With times a=5, b=1, c=5, ascending gives b, a, c and descending gives a, c, b, so the tie at 5
// stays in id order both ways.
TEST(RecordOrderings, EveryStoredRecordOrderingCompilesAndKeepsIdOrderOnTies) {
  const std::vector<std::string> asc{"b", "a", "c"};
  const std::vector<std::string> desc{"a", "c", "b"};
  auto connections = created<ConnectionRecord>({{"a", 5}, {"b", 1}, {"c", 5}});
  sort_connections_by_created_at_asc(connections);
  EXPECT_EQ(ids_of(connections), asc);
  auto emails = created<Email>({{"a", 5}, {"b", 1}, {"c", 5}});
  sort_emails_by_created_at_asc(emails);
  EXPECT_EQ(ids_of(emails), asc);
  sort_emails_by_created_at_desc(emails);
  EXPECT_EQ(ids_of(emails), desc);
  auto operations = created<Operation>({{"a", 5}, {"b", 1}, {"c", 5}});
  sort_operations_by_created_at_asc(operations);
  EXPECT_EQ(ids_of(operations), asc);
  sort_operations_by_created_at_desc(operations);
  EXPECT_EQ(ids_of(operations), desc);
  auto requests = created<RequestRecord>({{"a", 5}, {"b", 1}, {"c", 5}});
  sort_requests_by_created_at_desc(requests);
  EXPECT_EQ(ids_of(requests), desc);
  auto tokens = created<ApiToken>({{"a", 5}, {"b", 1}, {"c", 5}});
  sort_api_tokens_by_created_at_desc(tokens);
  EXPECT_EQ(ids_of(tokens), desc);

  std::vector<User> users(3);
  users[0].id = "1", users[0].name = "\xC3\x89mile";
  users[1].id = "2", users[1].name = "zoe";
  users[2].id = "3", users[2].name = "Zoe";
  // "zoe" and "Zoe" tie once case is ignored and keep id order; the name starting with byte 0xC3
  // sorts after 'z'.
  sort_users_by_name_nocase(users);
  EXPECT_EQ(ids_of(users), (std::vector<std::string>{"2", "3", "1"}));

  std::vector<Host> hosts(2);
  hosts[0].id = "1", hosts[0].name = "alpha";
  hosts[1].id = "2", hosts[1].name = "Zeta";
  // Hosts compare by exact bytes, so uppercase "Zeta" comes before "alpha".
  sort_hosts_by_name(hosts);
  EXPECT_EQ(ids_of(hosts), (std::vector<std::string>{"2", "1"}));

  std::vector<Holiday> holidays{{"2026-01-01", "x"}, {"2025-12-25", "y"}};
  // Dates in year-month-day text sort correctly by plain string comparison.
  sort_holidays_by_date(holidays);
  EXPECT_EQ(holidays[0].date, "2025-12-25");

  std::vector<Participant> people(3);
  people[0].name = "alpha", people[0].minutes = 30;
  people[1].name = "Bravo", people[1].minutes = 30;
  people[2].name = "z", people[2].minutes = 45;
  sort_participants(people);
  // More minutes sort first; the tie at 30 falls in byte order, which puts "Bravo" before "alpha".
  EXPECT_EQ(people[0].name + people[1].name + people[2].name, "zBravoalpha");
}

TEST(RecordOrderings, AuditTrailReadsBackNewestFirst) {
  TestDb db;
  std::int64_t now = 100;
  // The clock reads now by reference, so setting now before each write fixes that entry's time.
  auto pool = db.connect(Clock([&now] { return now; }));
  for (std::int64_t at : {100, 300, 200, 300}) {
    now = at;
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(append_audit(tx, ActingUser{}, "Aksi", std::to_string(at)));
    ASSERT_TRUE(tx.commit());
  }
  auto entries = list_items<Audit>(*pool, "audit").value();
  ASSERT_EQ(entries.size(), 4u);
  std::vector<std::string> by_id = ids_of(entries);
  // Listing returns entries by id, and ids follow write order, not entry time.
  EXPECT_TRUE(std::is_sorted(by_id.begin(), by_id.end()));
  sort_audit_by_at_desc(entries);
  EXPECT_EQ(entries[0].at, 300);
  EXPECT_EQ(entries[1].at, 300);
  // Both entries at 300 keep the earlier id first after the descending sort.
  EXPECT_LT(entries[0].id, entries[1].id);
  EXPECT_EQ(entries[2].at, 200);
  EXPECT_EQ(entries[3].at, 100);
  // An empty acting user is recorded under a fixed actor label.
  EXPECT_EQ(entries[3].actor, "Operator internal (belum terverifikasi)");
}

}  // namespace
}  // namespace tavro::test
