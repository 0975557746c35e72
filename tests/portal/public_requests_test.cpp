/*
 * Tests the public route that files meeting requests and the route that reads one back.
 * request_body builds a valid request at a given start and lets a test add or replace members
 * through extra. Filing needs a token that may write: the reader token is refused, while the token
 * api uses files requests and is named in their audit rows. Later tests switch on the work-hours
 * rule and link a request to a booked meeting, to check how the read shows it.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "org/org_settings.hpp"
#include "portal_fixture.hpp"

namespace tavro::test {
namespace {

class PublicRequests : public test::PortalFixture {
 protected:
  std::string request_body(std::int64_t start,
                           const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json body = {
        {"topic", "Rapat vendor"}, {"division", "Umum"},     {"requester", "Dewi"}, {"pic", "Budi"},
        {"start_at", start},       {"end_at", start + 3600}, {"participants", 8}};
    // update replaces members that have the same key, so extra can override start_at or set
    // contact to null.
    body.update(extra);
    return body.dump();
  }
};

TEST_F(PublicRequests, StoresARequestWithTheDefaults) {
  enable_mail();
  const std::int64_t start = next_monday_nine();
  // The reader token can read requests but is refused with 403 when filing one.
  EXPECT_EQ(call("POST", "/api/v1/requests", reader, request_body(start)).status, 403);
  // host_id, recording, mute_on_entry, custom_passcode and recurrence are all sent, yet the stored
  // record shows defaults for each, so a public request cannot choose them.
  auto made = api("POST", "/api/v1/requests",
                  request_body(start, {{"host_id", "h1"},
                                       {"recording", "cloud"},
                                       {"mute_on_entry", false},
                                       {"custom_passcode", "abc"},
                                       {"recurrence", {{"kind", "daily"}, {"count", 2}}},
                                       {"contact", "dewi@kantor.id"}}));
  ASSERT_EQ(made.status, 201) << made.body;
  auto record = json_of(made);
  EXPECT_EQ(record["status"], "submitted");
  EXPECT_TRUE(record["meeting_id"].is_null());
  EXPECT_TRUE(record["owner_id"].is_null());
  EXPECT_TRUE(record["recurrence"].is_null());
  const auto& data = record["data"];
  // The stored data has 16 members; start_method, waiting_room, agenda and alternative_host are
  // not in the body and take the defaults checked below.
  EXPECT_EQ(data.size(), 16u);
  EXPECT_EQ(data["host_id"], "");
  EXPECT_EQ(data["recording"], "none");
  EXPECT_EQ(data["mute_on_entry"], true);
  EXPECT_EQ(data["custom_passcode"], "");
  EXPECT_EQ(data["start_method"], "it");
  EXPECT_EQ(data["waiting_room"], true);
  EXPECT_EQ(data["agenda"], "");
  EXPECT_EQ(data["alternative_host"], "");
  // The answer is the stored record as written, members in declaration order.
  EXPECT_TRUE(made.body.starts_with(R"({"id":")")) << made.body;

  // The same body again makes a second record with a new id; identical requests are not merged.
  auto again = api("POST", "/api/v1/requests", request_body(start));
  ASSERT_EQ(again.status, 201);
  EXPECT_NE(json_of(again)["id"], record["id"]);
  EXPECT_EQ(items("request").size(), 2u);
  // The second body has no contact, so only the first request produced an email.
  EXPECT_EQ(items("email").size(), 1u) << "a receipt goes only to the contact's addresses";
  // Each filed request writes one audit row naming the token, which gives 2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE $1",
                  {"%Token API: HRIS%"}),
            2);
  // A missing contact is accepted, but an explicit null is refused with 422.
  EXPECT_EQ(api("POST", "/api/v1/requests", request_body(start, {{"contact", nullptr}})).status,
            422);
}

TEST_F(PublicRequests, WorkHoursAreHeldWhenEnforced) {
  // With enforce_hours on, a request at 19:00 is refused with 400 and the work-hours message, and
  // no request record is stored.
  Org org = default_org();
  org.enforce_hours = true;
  store("setting", "org", org);
  const std::int64_t evening = next_monday_nine() + 10 * 3600;  // 19:00 WIB
  auto late = api("POST", "/api/v1/requests", request_body(evening));
  EXPECT_EQ(late.status, 400);
  EXPECT_NE(late.body.find("Di luar jam kerja"), std::string::npos) << late.body;
  EXPECT_TRUE(items("request").empty());
}

TEST_F(PublicRequests, ReadsTheRequestWithItsMeeting) {
  // A new request reads back as submitted with a null meeting; an unknown id gives the not-found
  // body.
  const std::int64_t start = next_monday_nine();
  auto made = api("POST", "/api/v1/requests", request_body(start));
  ASSERT_EQ(made.status, 201);
  const std::string id = json_of(made)["id"];
  auto fresh = call("GET", "/api/v1/requests/" + id, reader);
  ASSERT_EQ(fresh.status, 200);
  EXPECT_EQ(json_of(fresh)["status"], "submitted");
  EXPECT_TRUE(json_of(fresh)["meeting"].is_null());
  EXPECT_EQ(api("GET", "/api/v1/requests/none").body, R"({"error":"Data tidak ditemukan"})");

  // A meeting is booked on h2, and the request record is then edited directly to approved and
  // linked to it. The read shows the owner and the meeting in its public form, with host name and
  // without session_uuid.
  auto booked = submit_booking(place(), submission("h2", start, 3600, "vendor"), "x");
  ASSERT_TRUE(booked);
  RequestRecord record = get_item<RequestRecord>(pool(), "request", id).value();
  record.status = RequestStatus::approved;
  record.meeting_id = booked->meeting_id.value();
  record.owner_id = "u-sari";
  store("request", id, record);
  auto approved = json_of(api("GET", "/api/v1/requests/" + id));
  EXPECT_EQ(approved["owner_id"], "u-sari");
  EXPECT_EQ(approved["meeting"]["id"], *record.meeting_id);
  EXPECT_EQ(approved["meeting"]["host_name"], "Host h2");
  EXPECT_FALSE(approved["meeting"].contains("session_uuid"));

  // A meeting that is gone is no failure; one the store cannot read is.
  record.meeting_id = "gone";
  // A link to a missing meeting reads as a null meeting with 200. Writing an undecodable "gone"
  // meeting with put_item_text makes the same read fail with 500.
  store("request", id, record);
  auto gone = api("GET", "/api/v1/requests/" + id);
  EXPECT_EQ(gone.status, 200);
  EXPECT_TRUE(json_of(gone)["meeting"].is_null());
  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(put_item_text(*tx, "meeting", "gone", R"({"id":"gone"})").has_value());
  ASSERT_TRUE(tx->commit().has_value());
  auto broken = api("GET", "/api/v1/requests/" + id);
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.body, R"({"error":"Format data tidak valid"})");
}

}  // namespace
}  // namespace tavro::test
