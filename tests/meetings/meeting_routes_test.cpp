/*
 * Tests the availability, meeting and series HTTP routes through the fixture's call helper, which
 * returns status, headers and body. One parameter table of create, repeat and change cases runs
 * through a single test body. A second test walks one meeting from availability and series preview
 * through booking, confirmation, calendar download, info change, move and cancellation.
 * Confirmation is done straight in the store with confirm(id), not through a route.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "meetings/availability_routes.hpp"
#include "meetings/booking_fixture.hpp"
#include "meetings/meeting_routes.hpp"
#include "meetings/series_routes.hpp"
#include "records/json.hpp"

namespace tavro::test {
namespace {

// The meeting, series and availability routes behind the stand-in session guard.
class MeetingRoutes : public BookingRouteFixture {
 protected:
  // All three route groups are registered on the shared router before check_guards runs.
  MeetingRoutes() {
    register_availability_routes(router_, state_);
    register_meeting_routes(router_, state_);
    register_series_routes(router_, state_);
    router_.check_guards();
  }

  // Builds a one-hour booking for host h1 with topic "Rapat". Any extra JSON is merged on top with
  // update, so a case can add a recurrence or a revision, or overwrite a field.
  std::string booking_body(const std::string& key, std::int64_t start,
                           const std::string& extra = "") {
    auto value = to_value(input("h1", start, 3600, "Rapat"));
    value["idempotency_key"] = key;
    if (!extra.empty()) value.update(nlohmann::json::parse(extra));
    return value.dump();
  }
};

// One behaviour of creating, repeating and changing a meeting per case. `before` readies the
// store (a booking made with key "route-key-1", confirmed or not) and names the meeting.
struct CreateChangeCase {
  const char* name;
  enum class Before { nothing, booked, confirmed } before;
  const char* method;
  bool on_meeting;  // the target is the booked meeting, else the collection
  // Gets the running fixture and the Monday start, so a case can derive its own times from that
  // start.
  std::string (*body)(MeetingRoutes& f, std::int64_t start);
  // 0 leaves the status unchecked.
  int status;
  std::string expect_body;    // exact, when not empty
  std::string expect_prefix;  // leading text, when not empty
  // When set, the answer must equal the first booking's body byte for byte.
  bool same_as_booking = false;
  std::size_t meeting_ids = 0;  // ids of a created series, when not 0
};

// The using declarations make the protected booking_body and input public here, so the table's
// lambdas can reach them through a cast of the fixture.
class MeetingRouteCases : public MeetingRoutes,
                          public ::testing::WithParamInterface<CreateChangeCase> {
 public:
  using MeetingRoutes::booking_body;
  using MeetingRoutes::input;
};

using Before = CreateChangeCase::Before;

const CreateChangeCase kCreateChangeCases[] = {
    {"RepeatWithSameKeyAnswersAsBefore", Before::booked, "POST", false,
     [](MeetingRoutes& f, std::int64_t start) {
       // The cast holds because each case runs on a MeetingRouteCases fixture.
       return static_cast<MeetingRouteCases&>(f).booking_body("route-key-1", start);
     },
     200, "", "", true},
    {"MissingKeyIsUnprocessable", Before::nothing, "POST", false,
     [](MeetingRoutes&, std::int64_t start) {
       // No idempotency_key, so the body fails to deserialize and the answer is 422.
       return to_value(MeetingRouteCases::input("h1", start, 3600, "x")).dump();
     },
     422, "", "Failed to deserialize the JSON body into the target type"},
    {"BrokenJsonIsBadRequest", Before::nothing, "POST", false,
     [](MeetingRoutes&, std::int64_t) { return std::string("{"); }, 400, "", ""},
    {"ShortKeyIsRefused", Before::nothing, "POST", false,
     [](MeetingRoutes& f, std::int64_t start) {
       // A seven-character key is refused with 400.
       return static_cast<MeetingRouteCases&>(f).booking_body("1234567", start);
     },
     400, R"({"error":"Kunci pemesanan tidak valid"})", ""},
    {"WeeklySeriesMakesEachDate", Before::nothing, "POST", false,
     [](MeetingRoutes& f, std::int64_t start) {
       // Starts a day after the booked slot, weekly, three times; the answer must list three
       // meeting ids.
       return static_cast<MeetingRouteCases&>(f).booking_body(
           "route-series", start + 86400, R"({"recurrence":{"kind":"weekly","count":3}})");
     },
     200, "", "", false, 3},
    {"ChangeOfUnconfirmedMeetingConflicts", Before::booked, "PATCH", true,
     [](MeetingRoutes& f, std::int64_t start) {
       // Changing a meeting that is booked but not confirmed is refused with 409.
       return static_cast<MeetingRouteCases&>(f).booking_body("route-change", start + 600);
     },
     409, R"({"error":"Meeting sedang diproses, dibatalkan, atau berlangsung"})", ""},
    {"ChangeWithoutRevisionAsksForReload", Before::confirmed, "PATCH", true,
     [](MeetingRoutes& f, std::int64_t start) {
       // Without a revision only the body is checked, which asks for a reload.
       return static_cast<MeetingRouteCases&>(f).booking_body("route-change", start + 600);
     },
     0, R"({"error":"Meeting berubah. Muat ulang sebelum mengedit"})", ""},
    {"ChangeAtCurrentRevisionIsTaken", Before::confirmed, "PATCH", true,
     [](MeetingRoutes& f, std::int64_t start) {
       // Revision 1 matches the confirmed meeting, so the change is taken.
       return static_cast<MeetingRouteCases&>(f).booking_body("route-change", start + 600,
                                                              R"({"revision":1})");
     },
     200, "", ""},
};

TEST_P(MeetingRouteCases, CreateRepeatAndChange) {
  const CreateChangeCase& c = GetParam();
  const std::int64_t start = next_monday_nine();
  std::string id;
  std::string booked_body;
  if (c.before != Before::nothing) {
    auto first = call("POST", "/api/meetings", booking_body("route-key-1", start));
    ASSERT_EQ(first.status, 200) << first.body;
    booked_body = first.body;
    id = nlohmann::json::parse(first.body)["meeting_id"].get<std::string>();
    const std::string op = nlohmann::json::parse(first.body)["operation_id"].get<std::string>();
    // A single booking answers with exactly this shape: meeting_ids holds the one id and series_id
    // is null.
    EXPECT_EQ(
        first.body,
        fmt::format(
            R"({{"meeting_id":"{}","meeting_ids":["{}"],"operation_id":"{}","series_id":null}})",
            id, id, op));
    if (c.before == Before::confirmed) confirm(id);
  }
  // Meeting-targeted cases use the id of the booking made above; the rest post to the collection.
  auto answer =
      call(c.method, c.on_meeting ? "/api/meetings/" + id : "/api/meetings", c.body(*this, start));
  if (c.status != 0) {
    EXPECT_EQ(answer.status, c.status) << answer.body;
  }
  if (!c.expect_body.empty()) {
    EXPECT_EQ(answer.body, c.expect_body);
  }
  if (!c.expect_prefix.empty()) {
    EXPECT_TRUE(answer.body.starts_with(c.expect_prefix)) << answer.body;
  }
  if (c.same_as_booking) {
    EXPECT_EQ(answer.body, booked_body);
  }
  if (c.meeting_ids != 0) {
    EXPECT_EQ(nlohmann::json::parse(answer.body)["meeting_ids"].size(), c.meeting_ids);
  }
}

// Each instantiated test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, MeetingRouteCases, ::testing::ValuesIn(kCreateChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeetingRoutes, AvailabilityPreviewAndCalendar) {
  const std::int64_t start = next_monday_nine();
  auto list = call(
      "GET",
      fmt::format("/api/availability?start_at={}&end_at={}&participants=5", start, start + 3600),
      "", false);
  ASSERT_EQ(list.status, 200) << list.body;
  // A five-participant window gets four entries from the fixture's store.
  EXPECT_EQ(nlohmann::json::parse(list.body).size(), 4u);
  auto missing = call(
      "GET", fmt::format("/api/availability?start_at={}&end_at={}", start, start + 60), "", false);
  // Leaving out participants fails query deserialization with 400.
  EXPECT_EQ(missing.status, 400);
  EXPECT_TRUE(missing.body.starts_with("Failed to deserialize query string: "));

  auto preview = call(
      "POST", "/api/series/preview",
      fmt::format(
          R"({{"start_at":{},"end_at":{},"participants":5,"recurrence":{{"kind":"daily","count":2}}}})",
          start, start + 3600));
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(nlohmann::json::parse(preview.body)["occurrences"].size(), 2u);

  auto booked = call("POST", "/api/meetings", booking_body("calendar-key", start));
  const auto id = nlohmann::json::parse(booked.body)["meeting_id"].get<std::string>();
  // The calendar is refused with 400 until the meeting is confirmed.
  EXPECT_EQ(call("GET", "/api/meetings/" + id + "/calendar", "", false).status, 400);
  confirm(id);
  auto ics = call("GET", "/api/meetings/" + id + "/calendar", "", false);
  ASSERT_EQ(ics.status, 200);
  EXPECT_EQ(ics.headers.first("Content-Type"), "text/calendar; charset=utf-8");
  EXPECT_EQ(ics.headers.first("Content-Disposition"), "attachment; filename=undangan-meeting.ics");
  EXPECT_TRUE(ics.body.starts_with("BEGIN:VCALENDAR\r\n"));

  auto info =
      call("PATCH", "/api/meetings/" + id + "/info",
           R"({"division":" HR ","requester":"Ani","contact":"","pic":"Budi","participants":3})");
  ASSERT_EQ(info.status, 200) << info.body;
  // The division comes back with its blanks trimmed.
  EXPECT_EQ(nlohmann::json::parse(info.body)["division"], "HR");
  auto move = call("POST", "/api/meetings/" + id + "/move",
                   R"({"host_id":"h2","idempotency_key":"move-route-1"})");
  EXPECT_EQ(move.status, 200) << move.body;
  auto cancel = call("DELETE", "/api/meetings/" + id);
  ASSERT_EQ(cancel.status, 200) << cancel.body;
  // Cancelling answers with the status "cancelling" as the last field.
  EXPECT_TRUE(cancel.body.ends_with(R"(,"status":"cancelling"})"));
  // Deleting an unknown series answers 404.
  EXPECT_EQ(call("DELETE", "/api/series/none").status, 404);
}

}  // namespace
}  // namespace tavro::test
