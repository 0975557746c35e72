/*
 * Checks how the portal takes, refuses and withdraws meeting requests from a logged-in requester,
 * using the shared portal fixture for the session, clock, store and mail switch. body builds a
 * request with padded text fields, and extra overrides top-level keys. submit posts it to the
 * portal. Each test reads back what was stored, the emails and the audit rows, to show what a
 * request changed. They also show what it left untouched when refused.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "org/org_settings.hpp"
#include "portal_fixture.hpp"

namespace tavro::test {
namespace {

class PortalRequests : public test::PortalFixture {
 protected:
  // topic, division, pic and agenda carry leading and trailing spaces so the tests can see which
  // fields are trimmed. update replaces whole top-level keys, so a null in extra overwrites a
  // default rather than removing it.
  std::string body(std::int64_t start, const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json b = {{"topic", "  Rapat tim  "}, {"division", " Keuangan "},
                        {"pic", " Budi "},          {"agenda", "  1. Anggaran  "},
                        {"start_at", start},        {"end_at", start + 3600},
                        {"participants", 12}};
    b.update(extra);
    return b.dump();
  }

  Response submit(const std::string& text) { return portal("POST", "/api/portal/requests", text); }
};

// Fields the requester may not set are sent anyway: requester, host_id and custom_passcode. A
// blank contact and nulls for the optional settings are sent too, to see what the portal keeps.
TEST_F(PortalRequests, SubmissionStoresTheRequestAuditAndReceipt) {
  enable_mail();
  const std::int64_t start = next_monday_nine();
  auto made = submit(body(start, {{"contact", "   "},
                                  {"host_id", "h1"},
                                  {"requester", "Orang lain"},
                                  {"custom_passcode", "123"},
                                  {"start_method", nullptr},
                                  {"waiting_room", nullptr},
                                  {"recording", nullptr},
                                  {"recurrence", nullptr}}));
  ASSERT_EQ(made.status, 201) << made.body;
  auto answer = json_of(made);
  // Only id and status come back; nothing else about the request is echoed.
  EXPECT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer["status"], "submitted");
  auto stored = get_item<RequestRecord>(pool(), "request", answer["id"].get<std::string>());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->owner_id, "u-sari");
  // The fixture's clock supplies now(), so created_at can be compared exactly.
  EXPECT_EQ(stored->created_at, now());
  EXPECT_FALSE(stored->recurrence);
  EXPECT_FALSE(stored->meeting_id);
  const MeetingInput& in = stored->data;
  // topic, division and pic are trimmed, but agenda keeps its spaces as sent.
  EXPECT_EQ(in.topic, "Rapat tim");
  EXPECT_EQ(in.division, "Keuangan");
  EXPECT_EQ(in.pic, "Budi");
  EXPECT_EQ(in.agenda, "  1. Anggaran  ");
  // requester and contact come from the session user, not the body: "Orang lain" is replaced and
  // the blank contact becomes the user's email.
  EXPECT_EQ(in.requester, "Sari");
  EXPECT_EQ(in.contact, "sari@kantor.id");
  // A host choice and a custom passcode from the portal are dropped. The null settings fall back
  // to IT start, waiting room on, no recording and muted entry.
  EXPECT_EQ(in.host_id, "");
  EXPECT_EQ(in.custom_passcode, "");
  EXPECT_EQ(in.start_method, StartMethod::it);
  EXPECT_TRUE(in.waiting_room);
  EXPECT_EQ(in.recording, "none");
  EXPECT_TRUE(in.mute_on_entry);

  auto mails = items("email");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["to"], nlohmann::json::array({"sari@kantor.id"}));
  EXPECT_EQ(mails[0]["subject"], "Permintaan diterima: Rapat tim");
  // The audit line must name the topic and the requester with their email, in that order as the
  // LIKE pattern requires.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE $1",
                  {"%Permintaan diterima dari portal%Rapat tim%Sari (sari@kantor.id)%"}),
            1);

  // With mail off the request is still stored, but no second receipt is queued.
  enable_mail(false);
  ASSERT_EQ(submit(body(start)).status, 201);
  EXPECT_EQ(items("request").size(), 2u);
  EXPECT_EQ(items("email").size(), 1u);
}

// Each case must be refused without storing anything. The final empty-list check covers all six
// cases at once.
TEST_F(PortalRequests, RulesRefuseBeforeAnythingIsStored) {
  const std::int64_t start = next_monday_nine();
  struct Case {
    nlohmann::json extra;
    int status;
    std::string error;
  };
  // The first case breaks three rules at once but must report the alternative-host one, so that
  // check comes before the empty topic and zero participants. Null contact or agenda fails as 422,
  // unlike the nulls that the previous test accepted for other fields.
  const Case cases[] = {
      {{{"start_method", "alternative"}, {"topic", ""}, {"participants", 0}},
       400,
       "Alternative host diatur oleh IT Support"},
      {{{"topic", "   "}}, 400, ""},
      {{{"recording", "tape"}}, 400, ""},
      {{{"start_method", "before_host"}},
       400,
       "Peserta masuk sebelum host memerlukan waiting room nonaktif"},
      {{{"contact", nullptr}}, 422, ""},
      {{{"agenda", nullptr}}, 422, ""},
  };
  for (const Case& c : cases) {
    auto r = submit(body(start, c.extra));
    EXPECT_EQ(r.status, c.status) << c.extra.dump() << ": " << r.body;
    // An empty error means only the status is checked for that case.
    if (!c.error.empty()) {
      EXPECT_EQ(json_of(r)["error"], c.error) << c.extra.dump();
    }
  }
  EXPECT_TRUE(items("request").empty());
  // before_host is allowed once the waiting room is explicitly off.
  EXPECT_EQ(submit(body(start, {{"start_method", "before_host"}, {"waiting_room", false}})).status,
            201);

  // The same accepted body is refused once the stored policy leaves only 4 minutes before the
  // start. The message names 5 minutes as the least, and horizon_days stays 90 so the horizon is
  // not the cause.
  Policy tight;
  tight.before_minutes = 4;
  tight.after_minutes = 0;
  tight.horizon_days = 90;
  store("policy", "default", tight);
  auto gap = submit(body(start, {{"start_method", "before_host"}, {"waiting_room", false}}));
  EXPECT_EQ(gap.status, 400);
  EXPECT_EQ(json_of(gap)["error"],
            "Peserta masuk sebelum host memerlukan jeda awal minimal 5 menit");
}

// With enforce_hours on, every date of a series is checked against the holidays, not just the
// first.
TEST_F(PortalRequests, SeriesDatesAreHeldToTheWorkHours) {
  Org org = default_org();
  org.enforce_hours = true;
  const std::int64_t start = next_monday_nine();  // a Wednesday
  org.holidays.push_back({"2026-01-21", "Libur kantor"});
  store("setting", "org", org);
  // Three weekly dates cover the holiday, and the error names the holiday's label.
  auto holiday = submit(body(start, {{"recurrence", {{"kind", "weekly"}, {"count", 3}}}}));
  EXPECT_EQ(holiday.status, 400) << holiday.body;
  EXPECT_NE(json_of(holiday)["error"].get<std::string>().find("hari libur (Libur kantor)"),
            std::string::npos)
      << holiday.body;
  EXPECT_TRUE(items("request").empty());

  // Later dates past the horizon pass; only the first start is held to it.
  auto far = submit(body(start, {{"recurrence", {{"kind", "weekly"}, {"count", 20}}}}));
  EXPECT_EQ(far.status, 400) << "the third date is still the holiday";
  org.holidays.clear();
  store("setting", "org", org);
  // Twenty weekly dates end 19 * 7 = 133 days after the first, well past the 90-day horizon, yet
  // the series is accepted. The stored start_at is the first date and the count stays 20.
  far = submit(body(start, {{"recurrence", {{"kind", "weekly"}, {"count", 20}}}}));
  ASSERT_EQ(far.status, 201) << far.body;
  auto stored = get_item<RequestRecord>(pool(), "request", json_of(far)["id"].get<std::string>());
  ASSERT_TRUE(stored && stored->recurrence);
  EXPECT_EQ(stored->recurrence->count, 20);
  EXPECT_EQ(stored->data.start_at, start);
}

// The request just submitted is copied three times: one owned by another user, one with no owner,
// and one of Sari's own already approved.
TEST_F(PortalRequests, WithdrawalOfOwnSubmittedRequestsOnly) {
  const std::int64_t start = next_monday_nine();
  const std::string id = json_of(submit(body(start)))["id"];
  RequestRecord other = get_item<RequestRecord>(pool(), "request", id).value();
  other.id = "r-other";
  other.owner_id = "u-lain";
  store("request", other.id, other);
  other.id = "r-none";
  other.owner_id.reset();
  store("request", other.id, other);
  other.id = "r-approved";
  other.owner_id = "u-sari";
  other.status = RequestStatus::approved;
  store("request", other.id, other);

  struct Case {
    std::string id;
    int status;
    std::string body;
  };
  // Order matters: the second withdrawal of id relies on the first having succeeded. Another
  // user's or an ownerless request answers "Permintaan tidak ditemukan", while an id that does not
  // exist gets the generic "Data tidak ditemukan".
  const Case cases[] = {
      {id, 200, R"({"id":")" + id + R"(","status":"withdrawn"})"},
      {id, 409,
       R"({"error":"Permintaan sudah diproses; hubungi IT Support untuk membatalkan meeting"})"},
      {"r-approved", 409,
       R"({"error":"Permintaan sudah diproses; hubungi IT Support untuk membatalkan meeting"})"},
      {"r-other", 404, R"({"error":"Permintaan tidak ditemukan"})"},
      {"r-none", 404, R"({"error":"Permintaan tidak ditemukan"})"},
      {"r-unknown", 404, R"({"error":"Data tidak ditemukan"})"},
  };
  for (const Case& c : cases) {
    auto r = portal("DELETE", "/api/portal/requests/" + c.id);
    EXPECT_EQ(r.status, c.status) << c.id;
    EXPECT_EQ(r.body, c.body) << c.id;
  }
  // Only the successful withdrawal changed a status and wrote an audit row. The refused ones left
  // r-other submitted.
  EXPECT_EQ(get_item<RequestRecord>(pool(), "request", id)->status, "withdrawn");
  EXPECT_EQ(get_item<RequestRecord>(pool(), "request", "r-other")->status, "submitted");
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE $1",
                  {"%Permintaan ditarik pemohon%"}),
            1);
  // After the session user is cleared, even the owner's request answers 401.
  user.reset();
  EXPECT_EQ(portal("DELETE", "/api/portal/requests/" + id).status, 401);
}

}  // namespace
}  // namespace tavro::test
