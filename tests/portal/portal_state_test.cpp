/*
 * Checks the portal's state document: the current user, org, policy, server time and the user's
 * own requests with their linked meetings. request_of stores a request, marked approved when it
 * has a meeting id and submitted otherwise. meeting_of only builds a confirmed meeting whose Zoom
 * fields come from its id, so each test stores it itself. state_doc fetches the document and
 * records a failure if the status is not 200. entry picks one request out of it by id.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "portal_fixture.hpp"
#include "support/damaged_item.hpp"

namespace tavro::test {
namespace {

class PortalState : public test::PortalFixture {
 protected:
  RequestRecord request_of(const std::string& id, std::optional<std::string> owner,
                           std::int64_t created_at,
                           std::optional<std::string> meeting_id = std::nullopt) {
    RequestRecord r;
    r.id = id;
    // Every request gets the same next_monday_nine slot and an hour's length; only the topic
    // differs by id.
    r.data = input("", next_monday_nine(), 3600, "Permintaan " + id);
    r.status = meeting_id ? RequestStatus::approved : RequestStatus::submitted;
    r.created_at = created_at;
    r.owner_id = std::move(owner);
    r.meeting_id = std::move(meeting_id);
    store("request", id, r);
    return r;
  }

  Meeting meeting_of(const std::string& id, const std::string& host_id, std::int64_t start) {
    Meeting m;
    m.id = id;
    m.input = input(host_id, start, 3600, "Rapat");
    m.status = MeetingStatus::confirmed;
    m.execution = MeetingExecution::scheduled;
    m.source = MeetingSource::app;
    m.join_url = "https://zoom.example/j/" + id;
    m.zoom_id = "900" + id;
    m.passcode = "pc-" + id;
    return m;
  }

  nlohmann::json state_doc() {
    auto r = portal("GET", "/api/portal/state");
    EXPECT_EQ(r.status, 200) << r.body;
    // On failure a null json is returned, so later lookups yield nulls instead of throwing.
    return r.status == 200 ? json_of(r) : nlohmann::json();
  }

  nlohmann::json entry(const nlohmann::json& doc, const std::string& id) {
    for (const auto& e : doc["requests"]) {
      if (e["id"] == id) return e;
    }
    // A missing id is reported without stopping the test, and the null return makes the caller's
    // checks fail too.
    ADD_FAILURE() << "no request " << id;
    return nullptr;
  }
};

// A request, meeting or host the store cannot read fails the portal's document rather than a
// list of the user's requests that silently lacks one.
TEST_F(PortalState, AnUnreadableRecordFailsTheDocument) {
  request_of("r-a", "u-sari", 100, "m-a");
  store("meeting", "m-a", meeting_of("m-a", "h1", next_monday_nine()));
  // For each kind a record "zz" holding the unparseable text "{" makes the whole document answer
  // 500. Dropping it brings the document back with h1's host name, which shows that the damaged
  // record alone caused the failure.
  for (const char* kind : {"request", "meeting", "host"}) {
    SCOPED_TRACE(kind);
    damage_item(pool(), kind, "zz", "{");
    auto r = portal("GET", "/api/portal/state");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"error":"Format data tidak valid"})");
    drop_item(pool(), kind, "zz");
    EXPECT_EQ(entry(state_doc(), "r-a")["meeting"]["host_name"], "Host h1");
  }
}

TEST_F(PortalState, UserWithoutRequestsStillGetsTheFrame) {
  // Requests owned by another user or by no one are both left out.
  request_of("r-other", "u-lain", 5);
  request_of("r-nobody", std::nullopt, 6);
  auto doc = state_doc();
  EXPECT_EQ(doc["requests"], nlohmann::json::array());
  EXPECT_EQ(
      doc["me"],
      (nlohmann::json{
          {"id", "u-sari"}, {"email", "sari@kantor.id"}, {"name", "Sari"}, {"role", "requester"}}));
  EXPECT_EQ(doc["org"]["timezone"], "WIB");
  EXPECT_EQ(doc["policy"]["horizon_days"], 90);
  // server_time is the fixture's clock, the same one that stamps created_at.
  EXPECT_EQ(doc["server_time"], now());
  user.reset();
  EXPECT_EQ(portal("GET", "/api/portal/state").status, 401);
}

TEST_F(PortalState, OwnRequestsNewestFirstWithTheirMeetings) {
  const std::int64_t start = next_monday_nine();
  // Requests are stored in an order unlike the expected one, so the document's order must come
  // from its own sort.
  request_of("r-b", "u-sari", 100);
  request_of("r-a", "u-sari", 100);
  request_of("r-c", "u-sari", 300, "m-pending");
  request_of("r-d", "u-sari", 50, "m-missing");
  Meeting pending = meeting_of("m-pending", "h-removed", start);
  pending.status = MeetingStatus::pending;
  pending.join_url.reset();
  pending.zoom_id.reset();
  pending.passcode.reset();
  store("meeting", pending.id, pending);

  auto doc = state_doc();
  std::vector<std::string> order;
  for (const auto& e : doc["requests"]) order.push_back(e["id"]);
  // Newest created_at comes first: 300, 100, 100, 50. The tie at 100 comes out r-a before r-b
  // although r-b was stored first.
  EXPECT_EQ(order, (std::vector<std::string>{"r-c", "r-a", "r-b", "r-d"}));
  auto submitted = entry(doc, "r-a");
  EXPECT_TRUE(submitted["meeting"].is_null());
  EXPECT_TRUE(submitted["recurrence"].is_null());
  // An unapproved request still carries all 16 input fields and an empty note.
  EXPECT_EQ(submitted["data"].size(), 16u);
  EXPECT_EQ(submitted["note"], "");
  // A meeting id that points at no stored meeting gives a null meeting rather than an error.
  EXPECT_TRUE(entry(doc, "r-d")["meeting"].is_null());
  auto m = entry(doc, "r-c")["meeting"];
  EXPECT_EQ(m["status"], "pending");
  EXPECT_TRUE(m["join_url"].is_null());
  EXPECT_TRUE(m["zoom_id"].is_null());
  EXPECT_TRUE(m["passcode"].is_null());
  // h-removed matches no host, so host_name is null. The pending meeting also has no join link,
  // Zoom id or passcode.
  EXPECT_TRUE(m["host_name"].is_null());
  EXPECT_EQ(m["dates"],
            nlohmann::json::array(
                {{{"start_at", start}, {"end_at", start + 3600}, {"status", "pending"}}}));
}

TEST_F(PortalState, MovesAreFollowedAndSeriesListEveryDate) {
  const std::int64_t start = next_monday_nine();
  // m00 -> m01 -> ... -> m12: the portal stops after ten moves, at m10.
  for (int i = 0; i <= 12; ++i) {
    Meeting m = meeting_of(fmt::format("m{:02}", i), "h1", start);
    // Each meeting points to the next through moved_to; only m12 has none.
    if (i < 12) m.moved_to = fmt::format("m{:02}", i + 1);
    store("meeting", m.id, m);
  }
  request_of("r-moved", "u-sari", 10, "m00");
  request_of("r-short", "u-sari", 9, "m11");

  // A series whose smallest id is not its earliest date.
  for (const auto& [id, offset, status] :
       {std::tuple{"s2", 0, "confirmed"}, std::tuple{"s1", 7, "cancelled"},
        std::tuple{"s3", 14, "confirmed"}}) {
    Meeting m = meeting_of(id, "h2", start + offset * 86400);
    m.series_id = "series-1";
    // Word turns the status text into the stored status value.
    m.status = Word<MeetingStatus>(status);
    store("meeting", m.id, m);
  }
  request_of("r-series", "u-sari", 8, "s2");

  auto doc = state_doc();
  auto moved = entry(doc, "r-moved")["meeting"];
  EXPECT_EQ(moved["id"], "m10");
  EXPECT_EQ(moved["join_url"], "https://zoom.example/j/m10");
  EXPECT_EQ(moved["host_name"], "Host h1");
  // r-short starts at m11, so two moves bring it to the chain's end at m12, within the limit.
  EXPECT_EQ(entry(doc, "r-short")["meeting"]["id"], "m12");

  auto series = entry(doc, "r-series")["meeting"];
  // The request links to s2, but the reported meeting is s1, the smallest id: cancelled, a week
  // later, with h2's host name.
  EXPECT_EQ(series["id"], "s1");
  EXPECT_EQ(series["status"], "cancelled");
  EXPECT_EQ(series["host_name"], "Host h2");
  ASSERT_EQ(series["dates"].size(), 3u);
  // Dates follow id order s1, s2, s3, so the first entry is 7 * 86400 = 604800 seconds after start
  // and the second is start itself.
  EXPECT_EQ(series["dates"][0]["start_at"], start + 7 * 86400);
  EXPECT_EQ(series["dates"][1]["start_at"], start);
  EXPECT_EQ(series["dates"][2]["status"], "confirmed");
}

}  // namespace
}  // namespace tavro::test
