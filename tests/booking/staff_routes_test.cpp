/*
 * Drives the staff routes through the real router: request intake and decisions, host
 * registration, update and release, the bootstrap document and the public base URL setting. The
 * fixture registers these routes over a guard that signs every call in as an administrator. Each
 * test sends calls through call(), then checks the status and JSON body, and reads back what the
 * handlers left in the pool: requests, audit entries, queued email, hosts and meetings. Helpers
 * write seed records in their own committed transactions so the handlers see them. One plain test
 * checks count_host_open_meetings directly against a table of meeting states.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "booking/host_records.hpp"
#include "booking/staff_routes.hpp"
#include "booking_fixture.hpp"
#include "records/attendance.hpp"
#include "records/json.hpp"
#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "records/org.hpp"
#include "records/request.hpp"
#include "records/settings.hpp"
#include "state/app_state.hpp"
#include "store/items.hpp"
#include "support/mail_settings.hpp"
#include "support/route_call.hpp"

namespace tavro::test {
namespace {

// The request, host, bootstrap and settings routes behind a stand-in session guard that signs
// every request in as an administrator, answered by the real router.
class StaffRoutes : public test::BookingFixture {
 protected:
  // The pool goes into state_ before register_staff_routes is handed state_, and check_guards runs
  // last, once the guard and every route are registered.
  StaffRoutes() {
    state_.pool = pool_;
    test::sign_in_everyone_as_admin(router_);
    register_staff_routes(router_, state_);
    router_.check_guards();
  }

  Response call(const std::string& method, const std::string& target,
                const std::string& body = "") {
    return test::route_call(router_, method, target, body);
  }

  nlohmann::json body_of(const Response& r) { return nlohmann::json::parse(r.body); }

  // Counts the stored texts of one kind; tests use it to show that a refused call wrote nothing.
  std::size_t items(const std::string& kind) { return list_item_texts(pool(), kind)->size(); }

  // Collects the detail of every audit entry with this action, in listing order, so comparing with
  // a one-element vector proves there was exactly one entry.
  std::vector<std::string> audit_details(const std::string& action) {
    std::vector<std::string> out;
    for (const auto& a : list_json_items(pool(), "audit").value()) {
      if (a["action"] == action) out.push_back(a["detail"]);
    }
    return out;
  }

  // An ASSERT inside a void helper returns only from the helper: a failed step is recorded, but
  // the calling test keeps running.
  void enable_mail() {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(test::store_mail_settings(*tx).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  template <class T>
  void store(const std::string& kind, const std::string& id, const T& value) {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_item(*tx, kind, id, value).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  // Host h9, next Monday at nine, one hour, topic "Rapat vendor"; only the contact field varies
  // between callers.
  std::string request_body(const std::string& contact) {
    auto in = input("h9", next_monday_nine(), 3600, "Rapat vendor");
    in.contact = contact;
    return to_value(in).dump();
  }

  // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; a failed
  // submit still tries to read the id from the body.
  std::string submit(const std::string& contact = "ani@example.id") {
    auto r = call("POST", "/api/requests", request_body(contact));
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r)["id"];
  }

  AppState state_;
  Router router_;
};

// Intake accepts a host id that matches no stored host ("nobody"), and fields left out of the body
// take defaults (mute_on_entry true, recording "none").
TEST_F(StaffRoutes, IntakeStoresSubmittedRequestAuditsAndAcknowledges) {
  enable_mail();
  auto raw = to_value(input("nobody", next_monday_nine(), 3600, "Rapat vendor"));
  raw.erase("mute_on_entry");
  raw.erase("recording");
  // Only the two addresses are taken from this mixed contact text; the phone fragment between them
  // is dropped from the mail's recipients.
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
  // The answer is checked as raw text too, so "id" must be the first key written.
  EXPECT_TRUE(r.body.starts_with(R"({"id":)")) << r.body;
  EXPECT_EQ(audit_details("Permintaan diterima"), std::vector<std::string>{"Rapat vendor"});
  auto mails = list_json_items(pool(), "email").value();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["to"], nlohmann::json::parse(R"(["ani@example.id","budi@example.id"])"));
  EXPECT_EQ(mails[0]["subject"], "Permintaan diterima: Rapat vendor");
  EXPECT_NE(mails[0]["body"].get<std::string>().find("sudah kami terima"), std::string::npos);

  // No address in the contact field: stored, no mail.
  submit("0812-555-1234");
  // The second request is stored, but the email count stays at 1: nothing new was queued for a
  // contact with no address.
  EXPECT_EQ(items("request"), 2u);
  EXPECT_EQ(items("email"), 1u);
}

TEST_F(StaffRoutes, IntakeAppliesTheInputRules) {
  // A start one hour in the past breaks a rule and gives 400; a body missing a field cannot be
  // read at all and gives 422.
  auto in = input("h1", now() - 3600, 3600, "Lampau");
  auto r = call("POST", "/api/requests", to_value(in).dump());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(items("request"), 0u);
  auto missing = to_value(input("h1", next_monday_nine(), 3600, "x"));
  missing.erase("host_id");
  EXPECT_EQ(call("POST", "/api/requests", missing.dump()).status, 422);
}

// With work hours enforced a request is held to the office's days like a booking, although no
// host is involved.
TEST_F(StaffRoutes, IntakeRefusesAHolidayWhenHoursAreEnforced) {
  // The holiday date is the day next_monday_nine() falls on under the fixture's clock, as the
  // expected error shows; the same request one day later passes. The empty host id shows that
  // intake applies the day rule without any host.
  Org org = default_org();
  org.enforce_hours = true;
  org.holidays = {{"2026-01-07", "Cuti Bersama"}};
  store("setting", "org", org);
  auto r = call("POST", "/api/requests",
                to_value(input("", next_monday_nine(), 3600, "Hari Libur")).dump());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(body_of(r)["error"], "Rabu, 7 Januari 2026 adalah hari libur (Cuti Bersama)");
  EXPECT_EQ(items("request"), 0u);
  EXPECT_EQ(items("audit"), 0u);
  auto next_day = call("POST", "/api/requests",
                       to_value(input("", next_monday_nine() + 86400, 3600, "Besok")).dump());
  EXPECT_EQ(next_day.status, 200) << next_day.body;
}

TEST_F(StaffRoutes, ApprovalBooksOnceThenTheRequestIsProcessed) {
  const std::string id = submit();
  const std::string target = "/api/requests/" + id + "/decision";
  // The checks run in a fixed order: a missing host is reported even when a key is given, and a
  // missing key is reported only once a host is present.
  EXPECT_EQ(body_of(call("POST", target, R"({"approve":true,"idempotency_key":"kunci-123"})")),
            nlohmann::json({{"error", "Pilih host"}}));
  EXPECT_EQ(body_of(call("POST", target, R"({"approve":true,"host_id":"h1"})")),
            nlohmann::json({{"error", "Kunci pemesanan diperlukan"}}));
  EXPECT_EQ(call("POST", "/api/requests/none/decision", R"({"approve":true})").status, 404);

  // The approval books the meeting on the host chosen here (h2), while the stored request keeps
  // the host it was submitted with (h9).
  auto approved =
      call("POST", target, R"({"approve":true,"host_id":"h2","idempotency_key":"kunci-123"})");
  ASSERT_EQ(approved.status, 200) << approved.body;
  const std::string meeting_id = body_of(approved)["meeting_id"];
  auto stored = get_item<RequestRecord>(pool(), "request", id).value();
  EXPECT_EQ(stored.status, RequestStatus::approved);
  EXPECT_EQ(stored.meeting_id, meeting_id);
  EXPECT_EQ(stored.data.host_id, "h9");  // the submitted host stays
  EXPECT_EQ(meeting(meeting_id).input.host_id, "h2");

  // Once approved, the request refuses any further decision with 409, whether approve or reject,
  // and even with a new key.
  auto second =
      call("POST", target, R"({"approve":true,"host_id":"h3","idempotency_key":"kunci-456"})");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(body_of(second)["error"], "Permintaan sudah diproses");
  auto reject = call("POST", target, R"({"approve":false,"note":"terlambat"})");
  EXPECT_EQ(reject.status, 409);
}

TEST_F(StaffRoutes, ApprovalOfAPastRequestIsRefusedByTheRules) {
  const std::string id = submit();
  // Moving the clock one minute past the start makes the booking rules refuse the approval, and
  // the request stays submitted.
  set_now(next_monday_nine() + 60);
  auto r = call("POST", "/api/requests/" + id + "/decision",
                R"({"approve":true,"host_id":"h1","idempotency_key":"kunci-123"})");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(get_item<RequestRecord>(pool(), "request", id)->status, RequestStatus::submitted);
}

TEST_F(StaffRoutes, RejectionChecksTheReasonAndNotifiesContactAndOwner) {
  enable_mail();
  const std::string id = submit("ani@example.id");
  const std::string target = "/api/requests/" + id + "/decision";
  // Null, a blank string, 501 characters and a long multi-byte string all get the same 400 and the
  // same message.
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
  // The owner is attached by rewriting the stored request directly; the owner user below is
  // active, so the rejection mail also goes to that address.
  record.owner_id = "owner-1";
  store("request", id, record);
  store("user", "owner-1",
        nlohmann::json{{"id", "owner-1"},
                       {"email", "owner@example.id"},
                       {"name", "Owner"},
                       {"role", "requester"},
                       {"active", true},
                       {"created_at", 1}});
  // One space, 498 letters and one space make exactly 500 characters, the limit; the reason is
  // stored as sent, spaces included, not trimmed.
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
  // The two mails are the intake acknowledgement and the rejection notice, and their listing order
  // is not relied on, so the notice is picked by its subject.
  const auto& notice =
      mails[0]["subject"] == "Permintaan ditolak: Rapat vendor" ? mails[0] : mails[1];
  EXPECT_EQ(notice["subject"], "Permintaan ditolak: Rapat vendor");
  EXPECT_NE(notice["body"].get<std::string>().find("Alasan: " + reason), std::string::npos);
  EXPECT_NE(notice["to"].dump().find("owner@example.id"), std::string::npos);
  EXPECT_NE(notice["to"].dump().find("ani@example.id"), std::string::npos);

  // A decided request answers 409 and keeps its first reason.
  auto again = call("POST", target, R"({"approve":false,"note":"lagi"})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(get_item<RequestRecord>(pool(), "request", id)->note, reason);
}

TEST_F(StaffRoutes, PracticeRegistrationTakesThePaletteInTurnLiveRefuses) {
  // The name is kept with its spaces, "@" passes as an email, and 10000 is the largest capacity
  // accepted.
  const std::string body = R"({"name":" Zoom Latihan ","email":"@","capacity":10000})";
  auto live = call("POST", "/api/hosts", body);
  EXPECT_EQ(live.status, 400);
  EXPECT_EQ(body_of(live)["error"],
            "Akun live ditambahkan melalui konfigurasi server, lalu restart dan sinkronkan");
  // In live mode the route refuses to register hosts; switching state_ to demo lets the same body
  // through.
  state_.mode = AppMode::demo;
  // Four hosts are stored by the fixture: the next colour is index 4.
  auto r = call("POST", "/api/hosts", body);
  ASSERT_EQ(r.status, 200) << r.body;
  auto host = body_of(r);
  EXPECT_EQ(host["color"], "#c43f6a");
  EXPECT_EQ(host["name"], " Zoom Latihan ");
  EXPECT_EQ(host["connection_id"], "demo");
  EXPECT_EQ(host["health"], "healthy");
  EXPECT_EQ(audit_details("Akun demo ditambahkan"), std::vector<std::string>{" Zoom Latihan "});
  // A second registration takes the next palette colour, index 5, showing that colours are handed
  // out in turn.
  EXPECT_EQ(body_of(call("POST", "/api/hosts", body))["color"], "#1d86b8");

  // Blank name, email without "@", and capacity 0 or 10001 all fail the range check with one
  // shared message.
  for (const char* bad :
       {R"({"name":"   ","email":"a@b","capacity":5})", R"({"name":"x","email":"ab","capacity":5})",
        R"({"name":"x","email":"a@b","capacity":0})",
        R"({"name":"x","email":"a@b","capacity":10001})"}) {
    auto refused = call("POST", "/api/hosts", bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(body_of(refused)["error"], "Nama, email, atau kapasitas tidak valid");
  }
  const std::string long_name(81, 'n');
  EXPECT_EQ(call("POST", "/api/hosts",
                 nlohmann::json{{"name", long_name}, {"email", "a@b"}, {"capacity", 5}}.dump())
                .status,
            400);
  // A fractional capacity cannot be read as the integer field, so the body is refused with 422
  // instead of 400.
  EXPECT_EQ(call("POST", "/api/hosts", R"({"name":"x","email":"a@b","capacity":2.5})").status, 422);
}

TEST_F(StaffRoutes, UpdateAuditsItsLabelsInOrder) {
  // The update trims the name and lowercases the colour. Its audit detail lists what changed in a
  // fixed order: enabled, then name, then capacity.
  auto r = call("PATCH", "/api/hosts/h1",
                R"({"enabled":false,"name":"  Ruang Besar ","capacity":300,"color":"#ABCDEF"})");
  ASSERT_EQ(r.status, 200) << r.body;
  auto host = body_of(r);
  EXPECT_EQ(host["name"], "Ruang Besar");
  EXPECT_EQ(host["color"], "#abcdef");
  EXPECT_EQ(host["enabled"], false);
  EXPECT_EQ(audit_details("Akun Zoom diperbarui"),
            std::vector<std::string>{
                "Ruang Besar: berhenti menerima pemesanan, nama diubah, kapasitas diubah"});
  // Colour alone, or nothing: no entry.
  EXPECT_EQ(call("PATCH", "/api/hosts/h1", R"({"color":"#000000","name":"Ruang Besar"})").status,
            200);
  EXPECT_EQ(call("PATCH", "/api/hosts/h1", "{}").status, 200);
  // A colour change, an unchanged name and an empty body each write no audit entry, so the first
  // entry stays the only one.
  EXPECT_EQ(audit_details("Akun Zoom diperbarui").size(), 1u);

  const struct {
    const char* body;
    const char* message;
  } refusals[] = {
      {R"({"name":"  ","capacity":0})", "Nama akun wajib diisi (maks. 80 karakter)"},
      {R"({"capacity":100001})", "Kapasitas peserta 1–100.000"},
      {R"({"color":"#abc"})", "Warna harus berformat #RRGGBB"},
      {R"({"color":"#abcdeg"})", "Warna harus berformat #RRGGBB"},
  };
  // These are all sent to an unknown host and still get 400 instead of 404: the body is validated
  // before the host is looked up.
  for (const auto& c : refusals) {
    auto refused = call("PATCH", "/api/hosts/none", c.body);
    EXPECT_EQ(refused.status, 400) << c.body;
    EXPECT_EQ(body_of(refused)["error"], c.message);
  }
  // 80 two-byte characters pass, 81 do not.
  std::string name;
  // The name limit counts characters, not bytes: 80 "é" take 160 bytes and still pass.
  for (int i = 0; i < 80; ++i) name += "é";
  EXPECT_EQ(call("PATCH", "/api/hosts/h2", nlohmann::json{{"name", name}}.dump()).status, 200);
  EXPECT_EQ(call("PATCH", "/api/hosts/h2", nlohmann::json{{"name", name + "é"}}.dump()).status,
            400);
  // An empty body passes validation, so an unknown host then gives 404.
  EXPECT_EQ(call("PATCH", "/api/hosts/none", "{}").status, 404);
}

// A pending meeting keeps a host from being released; history does not.
TEST_F(StaffRoutes, ReleaseRefusedWhileOpenOtherwiseRemovesTheHostsRecords) {
  // A pending meeting on h1 blocks its release.
  auto booked = submit_booking(place(), submission("h1", next_monday_nine(), 3600, "Rapat"),
                               "Ani (ani@example.id)");
  ASSERT_TRUE(booked.has_value());
  const std::string pending_id = (*booked)["meeting_id"];
  auto refused = call("DELETE", "/api/hosts/h1");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(body_of(refused)["error"],
            "Masih ada 1 meeting mendatang atau sedang diproses pada Host h1. Batalkan atau "
            "pindahkan dulu");
  EXPECT_EQ(call("DELETE", "/api/hosts/none").status, 404);

  // Once the meeting has ended it stays as history; an external one goes with the host.
  Meeting ended = meeting(pending_id);
  ended.status = MeetingStatus::confirmed;
  ended.input.end_at = now() - 10;
  store("meeting", pending_id, ended);
  Meeting external = ended;
  external.id = "ext-1";
  external.source = MeetingSource::external;
  external.input.end_at = now() + 86400 * 7;
  store("meeting", external.id, external);
  store("live_block", "h1", nlohmann::json{{"host_id", "h1"}, {"active", true}});
  store("live_block", "h2", nlohmann::json{{"host_id", "h2"}, {"active", true}});
  // This block's host_id is a number, not a string, and it survives the release along with h2's
  // block, hence two remaining.
  store("live_block", "odd", nlohmann::json{{"host_id", 1}, {"active", true}});

  auto released = call("DELETE", "/api/hosts/h1");
  ASSERT_EQ(released.status, 200) << released.body;
  EXPECT_EQ(released.body, R"({"removed":"h1"})");
  EXPECT_FALSE(get_item_text(pool(), "host", "h1").has_value());
  EXPECT_TRUE(get_item_text(pool(), "meeting", pending_id).has_value());
  EXPECT_FALSE(get_item_text(pool(), "meeting", "ext-1").has_value());
  // Releasing h1 leaves no reservation rows for it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations WHERE host_id='h1'"), 0);
  EXPECT_EQ(items("live_block"), 2u);
  EXPECT_EQ(audit_details("Host Zoom dilepas"), std::vector<std::string>{"Host h1"});
}

TEST(HostOpenMeetings, TheRuleOverAList) {
  // Pending, updating and cancelling meetings count as open whatever their end. A confirmed
  // meeting counts only while its end is after now (1001 counts, 1000 does not). The table shows a
  // confirmed demo live meeting counted despite end 10, an external live one not counted, and a
  // cancelled one never counted. Asking about h2 always gives 0.
  const std::int64_t now = 1000;
  auto m = [](std::string status, std::string source, std::string execution, std::int64_t end) {
    Meeting x;
    x.input.host_id = "h1";
    x.status = Word<MeetingStatus>(status);
    x.source = Word<MeetingSource>(source);
    x.execution = Word<MeetingExecution>(execution);
    x.input.end_at = end;
    return x;
  };
  const struct {
    Meeting meeting;
    std::uint64_t open;
  } cases[] = {
      {m("pending", "app", "scheduled", 0), 1},      {m("updating", "external", "scheduled", 0), 1},
      {m("cancelling", "app", "scheduled", 0), 1},   {m("confirmed", "app", "scheduled", 1001), 1},
      {m("confirmed", "app", "scheduled", 1000), 0}, {m("confirmed", "demo", "live", 10), 1},
      {m("confirmed", "external", "live", 5000), 0}, {m("cancelled", "app", "scheduled", 5000), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_host_open_meetings({c.meeting}, {"h1"}, now), c.open)
        << c.meeting.status << " " << c.meeting.source;
    EXPECT_EQ(count_host_open_meetings({c.meeting}, {"h2"}, now), 0u);
  }
}

// The top-level keys come out in byte order.
TEST_F(StaffRoutes, BootstrapCarriesEverythingInByteOrder) {
  const std::string id = submit();
  Operation older;
  older.id = "op-a";
  older.action = OperationAction::sync;
  older.status = OperationStatus::succeeded;
  older.created_at = 5;
  older.updated_at = 7;
  older.payload = nullptr;
  Operation newer = older;
  newer.id = "op-b";
  // op-b is created later (9 against 5), so it is listed first. It shares op-a's updated_at of 7
  // but is uncertain, so last_sync reports op-a, the succeeded sync.
  newer.status = OperationStatus::uncertain;
  newer.created_at = 9;
  store("operation", older.id, older);
  store("operation", newer.id, newer);
  Meeting meeting;
  // A non-ASCII id and a topic with quotes and a comma check that the document's text is escaped
  // and still parses.
  meeting.id = "m-\xC3\xA9";
  meeting.input.topic = "Rapat \"akhir\", tahun";
  meeting.input.host_id = "h1";
  store("meeting", meeting.id, meeting);
  Attendance attendance;
  attendance.meeting_id = meeting.id;
  attendance.status = AttendanceStatus::ready;
  attendance.actual_start = 100;
  store("attendance", meeting.id, attendance);
  auto r = call("GET", "/api/bootstrap");
  ASSERT_EQ(r.status, 200) << r.body;
  auto doc = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"attendance", "audit", "connections", "host_actions", "hosts",
                                      "last_sync", "me", "meetings", "mode", "operations", "org",
                                      "policy", "requests", "server_time", "syncing", "update",
                                      "version", "webhook_base", "zoom_simulated"}));
  EXPECT_EQ(doc["mode"], "live");
  EXPECT_EQ(doc["hosts"].size(), 4u);
  EXPECT_EQ(doc["requests"][0]["id"], id);
  EXPECT_EQ(doc["last_sync"],
            nlohmann::ordered_json::parse(R"({"at":7,"error":"","status":"succeeded"})"));
  EXPECT_EQ(doc["syncing"], false);
  EXPECT_EQ(doc["operations"][0]["id"], "op-b");
  EXPECT_EQ(doc["server_time"], now());
  EXPECT_EQ(doc["update"]["checked_at"], 0);
  EXPECT_EQ(doc["me"]["role"], "admin");
  EXPECT_EQ(doc["zoom_simulated"], false);
  // Meetings and attendance are written record by record: the same value form as the others.
  const auto meetings = list_items<Meeting>(pool(), "meeting").value();
  ASSERT_EQ(doc["meetings"].size(), meetings.size());
  for (std::size_t i = 0; i < meetings.size(); ++i) {
    EXPECT_EQ(doc["meetings"][i].dump(),
              nlohmann::ordered_json::parse(dump_json(meeting_to_value(meetings[i]))).dump());
  }
  EXPECT_EQ(doc["meetings"].back()["topic"], "Rapat \"akhir\", tahun");
  EXPECT_EQ(doc["attendance"].dump(),
            R"([{"actual_end":null,"actual_start":100,"meeting_id":"m-é","status":"ready",)"
            R"("total_minutes":0,"unique":0}])");

  // An unreadable meeting fails the whole document.
  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  // Raw text that is not JSON, stored under the meeting kind, makes the whole bootstrap answer
  // 500.
  ASSERT_TRUE(put_item_text(*tx, "meeting", "broken", "{").has_value());
  ASSERT_TRUE(tx->commit().has_value());
  auto broken = call("GET", "/api/bootstrap");
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(body_of(broken)["error"], "Format data tidak valid");
}

TEST_F(StaffRoutes, BootstrapKeepsTheNewestHundredAuditEntries) {
  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  // at = i / 2 gives each pair the same time: a000 and a001 are at 0, and a148 and a149 are at 74.
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(put_item(*tx, "audit", fmt::format("a{:03}", i),
                         nlohmann::json{{"id", fmt::format("a{:03}", i)},
                                        {"at", i / 2},
                                        {"action", "x"},
                                        {"detail", ""},
                                        {"actor", ""}})
                    .has_value());
  }
  ASSERT_TRUE(tx->commit().has_value());
  auto doc = body_of(call("GET", "/api/bootstrap"));
  ASSERT_EQ(doc["audit"].size(), 100u);
  // The newest hundred are a050 to a149. They come newest time first, and within one time in
  // ascending id (a148 before a149). The hundredth is a050 or a051, both at 25.
  EXPECT_EQ(doc["audit"][0]["id"], "a148");
  EXPECT_EQ(doc["audit"][1]["id"], "a149");
  EXPECT_EQ(doc["audit"][99]["at"], 25);
}

TEST_F(StaffRoutes, PublicBaseUrlSetting) {
  // The environment variable is cleared first because the answer falls back to it when no URL is
  // stored.
  unsetenv("PUBLIC_BASE_URL");
  auto r =
      call("PATCH", "/api/settings", R"({"public_base_url":"  https://rapat.kantor.id/zoom// "})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"public_base_url":"https://rapat.kantor.id/zoom"})");
  EXPECT_EQ(body_of(call("GET", "/api/bootstrap"))["webhook_base"], "https://rapat.kantor.id/zoom");
  // Refused: no host, uppercase scheme, a non-https scheme, a space, a query, a fragment, an empty
  // host, and a 201-character URL. The 200-character one below passes.
  for (const std::string& bad : std::vector<std::string>{
           "https://", "HTTPS://a.id", "ftp://a.id", "https://a b.id", "https://a.id?x",
           "https://a.id#x", "https://://x", "https://" + std::string(193, 'a')}) {
    auto refused = call("PATCH", "/api/settings", nlohmann::json{{"public_base_url", bad}}.dump());
    EXPECT_EQ(refused.status, 400) << bad;
  }
  EXPECT_EQ(call("PATCH", "/api/settings",
                 nlohmann::json{{"public_base_url", "https://" + std::string(192, 'a')}}.dump())
                .status,
            200);
  setenv("PUBLIC_BASE_URL", "http://env.kantor.id/", 1);
  // Spaces and slashes alone clear the setting: an empty string is stored, and the answer falls
  // back to the environment value without its trailing slash.
  auto cleared = call("PATCH", "/api/settings", R"({"public_base_url":" /// "})");
  EXPECT_EQ(cleared.body, R"({"public_base_url":"http://env.kantor.id"})");
  EXPECT_EQ(get_item_text(pool(), "setting", "public_base_url").value(), R"("")");
  auto details = audit_details("Alamat publik webhook diubah");
  // Three changes were audited: the first URL, the 200-character URL and the clearing; refused
  // values wrote nothing.
  ASSERT_EQ(details.size(), 3u);
  unsetenv("PUBLIC_BASE_URL");
}

}  // namespace
}  // namespace tavro::test
