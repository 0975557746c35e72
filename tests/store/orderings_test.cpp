#include <gtest/gtest.h>

#include <functional>

#include "store/orderings.hpp"

namespace tavro::test {
namespace {

// Stand-ins with the field names of the stored records; the orderings read nothing else.
struct Named {
  std::string id, name;
};
struct Dated {
  std::string date, name;
};
struct Created {
  std::string id;
  std::int64_t created_at;
};
struct AuditLike {
  std::string id;
  std::int64_t at;
};
struct MeetingLike {
  std::string id;
  std::int64_t start_at;
};
struct ParticipantLike {
  std::string name;
  std::int64_t minutes;
};
struct HostLike {
  std::string id;
};
// sort_host_candidates and compare_host_candidates read host.id, available and booked_minutes.
struct Candidate {
  HostLike host;
  bool available;
  std::int64_t booked_minutes;
};

// Keeps list order, so the result shows exactly where each element ended up.
template <class T, class F>
std::vector<std::string> project(const std::vector<T>& list, F f) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(f(e));
  return out;
}

const auto ids = [](const auto& e) { return e.id; };
const auto names = [](const auto& e) { return e.name; };

// Empty and one-element inputs, including both JSON sorters, must come back unchanged rather than
// fail.
TEST(Orderings, EmptyAndSingleListsStayAsTheyAre) {
  std::vector<Named> none;
  sort_users_by_name_nocase(none);
  sort_hosts_by_name(none);
  EXPECT_TRUE(none.empty());
  std::vector<Named> one{{"1", "x"}};
  sort_users_by_name_nocase(one);
  EXPECT_EQ(project(one, ids), std::vector<std::string>{"1"});
  std::vector<nlohmann::json> no_json;
  sort_json_available_first(no_json);
  sort_backup_list_by_name_desc(no_json);
  EXPECT_TRUE(no_json.empty());
}

// Each pair is tried both ways round, so false for both flags means the two are equal after
// lowering. When the lowered form of a is longer and starts with all of b, a is greater than b but
// can still be less than a string that is greater than b.
TEST(Orderings, LessNocaseLowersWithTheFullMapping) {
  const struct {
    std::string_view a, b;
    bool less, greater;
  } cases[] = {
      {"alpha", "Beta", true, false},
      {"alice", "Alice", false, false},      // equal after lowering
      {"Zoe", "\xC3\x89mile", true, false},  // 0x7A before 0xC3
      {"zz", "\xC3\x93scar", true, false},   // O acute after z
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", true, false},
      {"\xC4\xB0", "i", false, true},  // U+0130 lowers to i + U+0307
      {"\xC4\xB0", "j", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(less_nocase(c.a, c.b), c.less) << c.a << " < " << c.b;
    EXPECT_EQ(less_nocase(c.b, c.a), c.greater) << c.b << " < " << c.a;
  }
}

TEST(Orderings, UsersByNameIgnoreCaseAndKeepIdOrderForEqualNames) {
  std::vector<Named> users{{"1", "omega"},
                           {"2", "Beta"},
                           {"3", "Omega"},
                           {"4", "\xC3\x89mile"},
                           {"5", "alpha"},
                           {"6", "Zoe"},
                           {"7", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
                           {"8", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"}};
  // Expected: alpha, Beta, then omega (id 1) before Omega (id 3) because equal names keep input
  // order, then Zoe, then the name whose first byte is above z. The last two agree with the strict
  // less found for that pair above.
  sort_users_by_name_nocase(users);
  EXPECT_EQ(project(users, ids),
            (std::vector<std::string>{"5", "2", "1", "3", "6", "4", "7", "8"}));
}

TEST(Orderings, BytewiseNameAndDateOrders) {
  // Bytewise order puts capitals before lowercase, so Beta and Zeta come before alpha, and the two
  // Betas keep input order (2 before 4).
  std::vector<Named> hosts{{"1", "alpha"}, {"2", "Beta"}, {"3", "Zeta"}, {"4", "Beta"}};
  sort_hosts_by_name(hosts);
  EXPECT_EQ(project(hosts, ids), (std::vector<std::string>{"2", "4", "3", "1"}));

  // ISO dates sort correctly as text; the two entries on the same day keep input order, first
  // before second.
  std::vector<Dated> holidays{{"2026-03-01", "first"},
                              {"2026-01-01", "new year"},
                              {"2026-03-01", "second"},
                              {"2025-12-25", "christmas"}};
  sort_holidays_by_date(holidays);
  EXPECT_EQ(project(holidays, names),
            (std::vector<std::string>{"christmas", "new year", "first", "second"}));

  // Duplicates are kept, and Read sorts before read because of the byte values.
  std::vector<std::string> scopes{"write", "read", "write", "Read"};
  sort_strings_asc(scopes);
  EXPECT_EQ(scopes, (std::vector<std::string>{"Read", "read", "write", "write"}));

  std::vector<std::uint8_t> days{5, 1, 5, 3};
  sort_weekdays(days);
  EXPECT_EQ(days, (std::vector<std::uint8_t>{1, 3, 5, 5}));
}

TEST(Orderings, TimeOrdersKeepAscendingIdOnTiesInBothDirections) {
  // Extreme keys check that the order holds at both ends of int64, where a comparator built on
  // subtraction would overflow.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Input in ascending id order, as the store lists it.
  const std::vector<Created> listed{{"a", 20}, {"b", 10}, {"c", 20}, {"d", kMin}, {"e", kMax}};
  using Sort = std::function<void(std::vector<Created>&)>;
  const struct {
    const char* name;
    Sort sort;
    std::vector<std::string> expected;
  } cases[] = {
      {"connections asc", sort_connections_by_created_at_asc<Created>, {"d", "b", "a", "c", "e"}},
      {"emails asc", sort_emails_by_created_at_asc<Created>, {"d", "b", "a", "c", "e"}},
      {"operations asc", sort_operations_by_created_at_asc<Created>, {"d", "b", "a", "c", "e"}},
      {"emails desc", sort_emails_by_created_at_desc<Created>, {"e", "a", "c", "b", "d"}},
      {"operations desc", sort_operations_by_created_at_desc<Created>, {"e", "a", "c", "b", "d"}},
      {"requests desc", sort_requests_by_created_at_desc<Created>, {"e", "a", "c", "b", "d"}},
      {"tokens desc", sort_api_tokens_by_created_at_desc<Created>, {"e", "a", "c", "b", "d"}},
  };
  // Each sort gets a fresh copy of listed, so every row starts from the same input.
  for (const auto& c : cases) {
    auto list = listed;
    c.sort(list);
    EXPECT_EQ(project(list, ids), c.expected) << c.name;
  }

  // Descending by time, with ties still in ascending id order: b before d at 7, and a before c at
  // 5.
  std::vector<AuditLike> audit{{"a", 5}, {"b", 7}, {"c", 5}, {"d", 7}};
  sort_audit_by_at_desc(audit);
  EXPECT_EQ(project(audit, ids), (std::vector<std::string>{"b", "d", "a", "c"}));

  // A negative start sorts first. The pointer and reference_wrapper sorters compare the start_at
  // of the record they refer to.
  std::vector<MeetingLike> meetings{{"a", 300}, {"b", -5}, {"c", 300}, {"d", 100}};
  std::vector<const MeetingLike*> refs;
  for (const auto& m : meetings) refs.push_back(&m);
  std::vector<std::reference_wrapper<const MeetingLike>> wrapped(meetings.begin(), meetings.end());
  sort_meetings_by_start_asc(meetings);
  EXPECT_EQ(project(meetings, ids), (std::vector<std::string>{"b", "d", "a", "c"}));
  sort_meeting_refs_by_start_asc(refs);
  EXPECT_EQ(project(refs, [](const MeetingLike* m) { return m->id; }),
            (std::vector<std::string>{"b", "d", "a", "c"}));
  sort_meeting_refs_by_start_asc(wrapped);
  EXPECT_EQ(project(wrapped, [](const MeetingLike& m) { return m.id; }),
            (std::vector<std::string>{"b", "d", "a", "c"}));
}

// More minutes come first. Among the 30-minute rows names compare bytewise, so B comes before its
// extension Bravo, and both come before alpha.
TEST(Orderings, ParticipantsByMinutesDescendingThenNameBytewise) {
  std::vector<ParticipantLike> people{
      {"B", 30}, {"A", 45}, {"A", 30}, {"alpha", 30}, {"Bravo", 30}};
  sort_participants(people);
  EXPECT_EQ(project(people, [](const auto& p) { return p.name + "/" + std::to_string(p.minutes); }),
            (std::vector<std::string>{"A/45", "A/30", "B/30", "Bravo/30", "alpha/30"}));
}

// Available hosts come first, then fewer booked minutes, then host id bytewise. That gives hB
// before ha at 30 minutes. The unavailable hosts follow in booked order: h0 at -1, then h3 at 0.
TEST(Orderings, HostCandidatesAvailableFirstThenBookedThenHostId) {
  std::vector<Candidate> entries{{{"h3"}, false, 0}, {{"h2"}, true, 120}, {{"hB"}, true, 30},
                                 {{"ha"}, true, 30}, {{"h1"}, true, 600}, {{"h0"}, false, -1}};
  sort_host_candidates(entries);
  EXPECT_EQ(project(entries, [](const Candidate& c) { return c.host.id; }),
            (std::vector<std::string>{"hB", "ha", "h2", "h1", "h0", "h3"}));
  // Availability outranks both booked minutes and host id.
  EXPECT_TRUE(compare_host_candidates(Candidate{{"z"}, true, 600}, Candidate{{"a"}, false, 0}));
  // Equal candidates compare false both ways, as a strict order needs.
  EXPECT_FALSE(compare_host_candidates(Candidate{{"a"}, true, 1}, Candidate{{"a"}, true, 1}));
}

// Only a JSON boolean true counts as available. False, missing, a string, null, a number and a
// non-object entry all follow, in their input order.
TEST(Orderings, SeriesPreviewEntriesWithTrueAvailableFirst) {
  std::vector<nlohmann::json> entries{{{"host", "A"}, {"available", false}},
                                      {{"host", "B"}},
                                      {{"host", "C"}, {"available", "yes"}},
                                      {{"host", "D"}, {"available", true}},
                                      nlohmann::json::array({1}),
                                      {{"host", "F"}, {"available", nullptr}},
                                      {{"host", "G"}, {"available", true}},
                                      {{"host", "H"}, {"available", 1}}};
  sort_json_available_first(entries);
  std::vector<std::string> hosts;
  // Non-object entries have no host field, so they are shown as [].
  for (const auto& e : entries)
    hosts.push_back(e.is_object() ? e["host"].get<std::string>() : "[]");
  EXPECT_EQ(hosts, (std::vector<std::string>{"D", "G", "A", "B", "C", "[]", "F", "H"}));
}

// String names sort descending bytewise: c, b, a, then B. Entries with a null, missing or
// non-string name, and non-object entries, go last in input order.
TEST(Orderings, BackupListByNameDescendingWithNamelessEntriesLast) {
  std::vector<nlohmann::json> entries{{{"name", nullptr}, {"size", 1}},
                                      {{"name", "a.qxbk"}},
                                      {{"size", 2}},
                                      {{"name", "c.qxbk"}},
                                      {{"name", 5}},
                                      {{"name", "B.qxbk"}},
                                      "text",
                                      {{"name", "b.qxbk"}}};
  sort_backup_list_by_name_desc(entries);
  EXPECT_EQ(entries, (std::vector<nlohmann::json>{{{"name", "c.qxbk"}},
                                                  {{"name", "b.qxbk"}},
                                                  {{"name", "a.qxbk"}},
                                                  {{"name", "B.qxbk"}},
                                                  {{"name", nullptr}, {"size", 1}},
                                                  {{"size", 2}},
                                                  {{"name", 5}},
                                                  "text"}));
}

// Going by the expected order, paths compare by component, so backups sorts before backups-old as
// a whole name, even though '-' is a lower byte than '/'. The backslash-written path lands among
// the /d/backups files, and a name sorts before its own longer extension (.qxbk before .qxbk.x).
TEST(Orderings, BackupPathsComponentByComponent) {
  std::vector<std::filesystem::path> paths{"/d/backups/tavro-auto-20260102.qxbk",
                                           "/d/backups/tavro-auto-20251231.qxbk",
                                           "/d/backups/Z-auto-1.qxbk",
                                           "/d/backups/tavro-auto-20260102.qxbk.x",
                                           "/d/backups-old/a-auto-0.qxbk",
                                           "/d\\backups\\tavro-auto-20250101.qxbk"};
  sort_backup_paths(paths);
  EXPECT_EQ(paths, (std::vector<std::filesystem::path>{
                       "/d/backups/Z-auto-1.qxbk", "/d\\backups\\tavro-auto-20250101.qxbk",
                       "/d/backups/tavro-auto-20251231.qxbk", "/d/backups/tavro-auto-20260102.qxbk",
                       "/d/backups/tavro-auto-20260102.qxbk.x", "/d/backups-old/a-auto-0.qxbk"}));
}

}  // namespace
}  // namespace tavro::test
