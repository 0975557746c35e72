/*
 * Tests the request intake and decision routes, on the booking route fixture. Intake at POST
 * /api/requests checks the same input rules as a booking and, when hours are enforced, the
 * office's holidays. It stores a submitted request, records an audit entry and mails an
 * acknowledgment to any address in the contact field. The decision route approves by booking a
 * meeting with the chosen host, or rejects with a reason. After either outcome, any further
 * decision on that request gets 409.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "meetings/booking_fixture.hpp"
#include "records/json.hpp"
#include "records/meeting.hpp"
#include "records/org.hpp"
#include "records/request.hpp"
#include "requests/request_routes.hpp"
#include "store/items.hpp"

namespace tavro::test {
namespace {

class RequestRoutes : public BookingRouteFixture {
 protected:
  RequestRoutes() {
    register_request_routes(router_, state_);
    // Runs after the request routes are registered, so the check covers them too.
    router_.check_guards();
  }
};

TEST_F(RequestRoutes, IntakeStoresSubmittedRequestAuditsAndAcknowledges) {
  enable_mail();
  auto raw = to_value(input("nobody", next_monday_nine(), 3600, "Rapat vendor"));
  // Dropping these two keys shows that intake fills in their defaults, as the stored data reports
  // below.
  raw.erase("mute_on_entry");
  raw.erase("recording");
  // The contact mixes separators and a phone number; only the two email-like tokens become mail
  // recipients.
  raw["contact"] = "ani@example.id; 0812-555, budi@example.id";
  auto r = call("POST", "/api/requests", raw.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = body_of(r);
  EXPECT_EQ(answer["status"], "submitted");
  EXPECT_EQ(answer["note"], "");
  EXPECT_TRUE(answer["meeting_id"].is_null());
  EXPECT_TRUE(answer["recurrence"].is_null());
  EXPECT_EQ(answer["data"]["mute_on_entry"], true);
  EXPECT_EQ(answer["data"]["recording"], "none");
  EXPECT_TRUE(r.body.starts_with(R"({"id":)")) << r.body;
  EXPECT_EQ(audit_details("Permintaan diterima"), std::vector<std::string>{"Rapat vendor"});
  auto mails = list_json_items(pool(), "email").value();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["to"], nlohmann::json::parse(R"(["ani@example.id","budi@example.id"])"));
  EXPECT_EQ(mails[0]["subject"], "Permintaan diterima: Rapat vendor");
  EXPECT_NE(mails[0]["body"].get<std::string>().find("sudah kami terima"), std::string::npos);

  // No address in the contact field: stored, no mail.
  submit("0812-555-1234");
  EXPECT_EQ(items("request"), 2u);
  EXPECT_EQ(items("email"), 1u);
}

TEST_F(RequestRoutes, IntakeAppliesTheInputRules) {
  auto in = input("h1", now() - 3600, 3600, "Lampau");
  // A start an hour in the past fails the input rules with 400 and stores nothing, while a missing
  // required key fails decoding with 422.
  auto r = call("POST", "/api/requests", to_value(in).dump());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(items("request"), 0u);
  auto missing = to_value(input("h1", next_monday_nine(), 3600, "x"));
  missing.erase("host_id");
  EXPECT_EQ(call("POST", "/api/requests", missing.dump()).status, 422);
}

// With work hours enforced a request is held to the office's days like a booking, although no
// host is involved.
TEST_F(RequestRoutes, IntakeRefusesAHolidayWhenHoursAreEnforced) {
  Org org = default_org();
  org.enforce_hours = true;
  org.holidays = {{"2026-01-07", "Cuti Bersama"}};
  store("setting", "org", org);
  auto r = call("POST", "/api/requests",
                to_value(input("", next_monday_nine(), 3600, "Hari Libur")).dump());
  // The holiday refusal comes before any write, so there is neither a request nor an audit entry.
  // The following day is accepted.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(body_of(r)["error"], "Rabu, 7 Januari 2026 adalah hari libur (Cuti Bersama)");
  EXPECT_EQ(items("request"), 0u);
  EXPECT_EQ(items("audit"), 0u);
  auto next_day = call("POST", "/api/requests",
                       to_value(input("", next_monday_nine() + 86400, 3600, "Besok")).dump());
  EXPECT_EQ(next_day.status, 200) << next_day.body;
}

TEST_F(RequestRoutes, ApprovalBooksOnceThenTheRequestIsProcessed) {
  const std::string id = submit();
  const std::string target = "/api/requests/" + id + "/decision";
  // Approval needs both a host and an idempotency key; each one missing has its own message.
  EXPECT_EQ(body_of(call("POST", target, R"({"approve":true,"idempotency_key":"kunci-123"})")),
            nlohmann::json({{"error", "Pilih host"}}));
  EXPECT_EQ(body_of(call("POST", target, R"({"approve":true,"host_id":"h1"})")),
            nlohmann::json({{"error", "Kunci pemesanan diperlukan"}}));
  EXPECT_EQ(call("POST", "/api/requests/none/decision", R"({"approve":true})").status, 404);

  auto approved =
      call("POST", target, R"({"approve":true,"host_id":"h2","idempotency_key":"kunci-123"})");
  ASSERT_EQ(approved.status, 200) << approved.body;
  const std::string meeting_id = body_of(approved)["meeting_id"];
  auto stored = get_item<RequestRecord>(pool(), "request", id).value();
  EXPECT_EQ(stored.status, RequestStatus::approved);
  EXPECT_EQ(stored.meeting_id, meeting_id);
  // The booked meeting uses the host chosen at approval, while the stored request keeps its data
  // as submitted.
  EXPECT_EQ(stored.data.host_id, "h9");  // the submitted host stays
  EXPECT_EQ(meeting(meeting_id).input.host_id, "h2");

  auto second =
      call("POST", target, R"({"approve":true,"host_id":"h3","idempotency_key":"kunci-456"})");
  // Once approved, both a second approval with a new key and a rejection are refused with 409.
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(body_of(second)["error"], "Permintaan sudah diproses");
  auto reject = call("POST", target, R"({"approve":false,"note":"terlambat"})");
  EXPECT_EQ(reject.status, 409);
}

TEST_F(RequestRoutes, ApprovalOfAPastRequestIsRefusedByTheRules) {
  const std::string id = submit();
  set_now(next_monday_nine() + 60);
  auto r = call("POST", "/api/requests/" + id + "/decision",
                R"({"approve":true,"host_id":"h1","idempotency_key":"kunci-123"})");
  EXPECT_EQ(r.status, 400) << r.body;
  // A refused approval leaves the request submitted.
  EXPECT_EQ(get_item<RequestRecord>(pool(), "request", id)->status, RequestStatus::submitted);
}

TEST_F(RequestRoutes, RejectionChecksTheReasonAndNotifiesContactAndOwner) {
  enable_mail();
  const std::string id = submit("ani@example.id");
  const std::string target = "/api/requests/" + id + "/decision";
  for (const std::string& note :
       {std::string("null"), std::string(R"("   ")"), nlohmann::json(std::string(501, 'x')).dump(),
        nlohmann::json([] {
          std::string s;
          for (int i = 0; i < 200; ++i) s += "é‌";  // 3-byte chars
          return s;
        }())
            .dump()}) {
    auto r = call("POST", target, R"({"approve":false,"note":)" + note + "}");
    EXPECT_EQ(r.status, 400) << note;
    EXPECT_EQ(body_of(r)["error"], "Isi alasan penolakan (maks. 500 karakter)");
  }
  // Blank reasons are refused before the lookup.
  EXPECT_EQ(call("POST", "/api/requests/none/decision", R"({"approve":false})").status, 400);

  // An owner who still exists gets a copy.
  auto record = get_item<RequestRecord>(pool(), "request", id).value();
  record.owner_id = "owner-1";
  store("request", id, record);
  store("user", "owner-1",
        nlohmann::json{{"id", "owner-1"},
                       {"email", "owner@example.id"},
                       {"name", "Owner"},
                       {"role", "requester"},
                       {"active", true},
                       {"created_at", 1}});
  // Exactly 500 characters, including a leading and a trailing space, are accepted and stored
  // without trimming.
  const std::string reason = std::string(" ") + std::string(498, 'r') + " ";
  auto r = call("POST", target, nlohmann::json{{"approve", false}, {"note", reason}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"rejected"})");
  auto stored = get_item<RequestRecord>(pool(), "request", id).value();
  EXPECT_EQ(stored.status, RequestStatus::rejected);
  EXPECT_EQ(stored.note, reason);
  EXPECT_EQ(audit_details("Permintaan ditolak"), std::vector<std::string>{"Rapat vendor"});
  auto mails = list_json_items(pool(), "email").value();
  ASSERT_EQ(mails.size(), 2u);
  // Two mails exist, the acknowledgment from intake and the notice. Their order is not fixed, so
  // the notice is picked by subject.
  const auto& notice =
      mails[0]["subject"] == "Permintaan ditolak: Rapat vendor" ? mails[0] : mails[1];
  EXPECT_EQ(notice["subject"], "Permintaan ditolak: Rapat vendor");
  EXPECT_NE(notice["body"].get<std::string>().find("Alasan: " + reason), std::string::npos);
  // One notice is sent to both the stored owner and the contact.
  EXPECT_NE(notice["to"].dump().find("owner@example.id"), std::string::npos);
  EXPECT_NE(notice["to"].dump().find("ani@example.id"), std::string::npos);

  auto again = call("POST", target, R"({"approve":false,"note":"lagi"})");
  EXPECT_EQ(again.status, 409);
  // The refused second rejection leaves the first reason in place.
  EXPECT_EQ(get_item<RequestRecord>(pool(), "request", id)->note, reason);
}

}  // namespace
}  // namespace tavro::test
