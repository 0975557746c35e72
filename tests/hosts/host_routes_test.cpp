/*
 * Exercises the host routes on the booking fixture's router: registering practice hosts, updating
 * a host with its audit line, and releasing a host. A separate test applies the
 * count_host_open_meetings rule to single-meeting lists. Route tests go through call and read
 * results back from the store and the audit log. Registration is refused in live mode. In demo
 * mode each new host takes the next colour from a palette in turn.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hosts/host_records.hpp"
#include "hosts/host_routes.hpp"
#include "meetings/booking_fixture.hpp"
#include "records/json.hpp"
#include "records/meeting.hpp"
#include "store/items.hpp"

namespace tavro::test {
namespace {

// Fixture whose router also carries the host routes; check_guards is called only after they are
// registered, so it sees them.
class HostRoutes : public BookingRouteFixture {
 protected:
  HostRoutes() {
    register_host_routes(router_, state_);
    router_.check_guards();
  }
};

TEST_F(HostRoutes, PracticeRegistrationTakesThePaletteInTurnLiveRefuses) {
  // This one body is valid for a demo host. The name keeps its surrounding spaces, "@" alone
  // passes the email check, and 10000 is the highest capacity allowed, since 10001 is refused
  // below.
  const std::string body = R"({"name":" Zoom Latihan ","email":"@","capacity":10000})";
  auto live = call("POST", "/api/hosts", body);
  EXPECT_EQ(live.status, 400);
  EXPECT_EQ(body_of(live)["error"],
            "Akun live ditambahkan melalui konfigurasi server, lalu restart dan sinkronkan");
  // Switching the shared state to demo mode lets the same body through.
  state_.mode = AppMode::demo;
  // Four hosts are stored by the fixture: the next colour is index 4.
  auto r = call("POST", "/api/hosts", body);
  ASSERT_EQ(r.status, 200) << r.body;
  auto host = body_of(r);
  EXPECT_EQ(host["color"], "#c43f6a");
  // Registration stores the name untrimmed, while the update route below trims it.
  EXPECT_EQ(host["name"], " Zoom Latihan ");
  EXPECT_EQ(host["connection_id"], "demo");
  EXPECT_EQ(host["health"], "healthy");
  EXPECT_EQ(audit_details("Akun demo ditambahkan"), std::vector<std::string>{" Zoom Latihan "});
  // A second registration moves one step further through the palette.
  EXPECT_EQ(body_of(call("POST", "/api/hosts", body))["color"], "#1d86b8");

  // Each body fails exactly one check: a blank name, an email without "@", capacity 0, or capacity
  // 10001. All four share one message.
  for (const char* bad :
       {R"({"name":"   ","email":"a@b","capacity":5})", R"({"name":"x","email":"ab","capacity":5})",
        R"({"name":"x","email":"a@b","capacity":0})",
        R"({"name":"x","email":"a@b","capacity":10001})"}) {
    auto refused = call("POST", "/api/hosts", bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(body_of(refused)["error"], "Nama, email, atau kapasitas tidak valid");
  }
  // One character over the 80-character name limit.
  const std::string long_name(81, 'n');
  EXPECT_EQ(call("POST", "/api/hosts",
                 nlohmann::json{{"name", long_name}, {"email", "a@b"}, {"capacity", 5}}.dump())
                .status,
            400);
  // A fractional capacity fails deserialisation with 422 instead of the 400 that validation gives.
  EXPECT_EQ(call("POST", "/api/hosts", R"({"name":"x","email":"a@b","capacity":2.5})").status, 422);
}

TEST_F(HostRoutes, UpdateAuditsItsLabelsInOrder) {
  // The update trims the name and lower-cases the colour.
  auto r = call("PATCH", "/api/hosts/h1",
                R"({"enabled":false,"name":"  Ruang Besar ","capacity":300,"color":"#ABCDEF"})");
  ASSERT_EQ(r.status, 200) << r.body;
  auto host = body_of(r);
  EXPECT_EQ(host["name"], "Ruang Besar");
  EXPECT_EQ(host["color"], "#abcdef");
  EXPECT_EQ(host["enabled"], false);
  // One audit entry names the host by its new name and lists the changes in the order enabled,
  // name, capacity.
  EXPECT_EQ(audit_details("Akun Zoom diperbarui"),
            std::vector<std::string>{
                "Ruang Besar: berhenti menerima pemesanan, nama diubah, kapasitas diubah"});
  // Colour alone, or nothing: no entry.
  EXPECT_EQ(call("PATCH", "/api/hosts/h1", R"({"color":"#000000","name":"Ruang Besar"})").status,
            200);
  EXPECT_EQ(call("PATCH", "/api/hosts/h1", "{}").status, 200);
  EXPECT_EQ(audit_details("Akun Zoom diperbarui").size(), 1u);

  // Validation runs before the host lookup, so these bodies sent to an unknown id still get 400
  // with their own message. A blank name together with capacity 0 reports the name, so the name is
  // checked first.
  const struct {
    const char* body;
    const char* message;
  } refusals[] = {
      {R"({"name":"  ","capacity":0})", "Nama akun wajib diisi (maks. 80 karakter)"},
      {R"({"capacity":100001})", "Kapasitas peserta 1–100.000"},
      {R"({"color":"#abc"})", "Warna harus berformat #RRGGBB"},
      {R"({"color":"#abcdeg"})", "Warna harus berformat #RRGGBB"},
  };
  for (const auto& c : refusals) {
    auto refused = call("PATCH", "/api/hosts/none", c.body);
    EXPECT_EQ(refused.status, 400) << c.body;
    EXPECT_EQ(body_of(refused)["error"], c.message);
  }
  // 80 two-byte characters pass, 81 do not.
  std::string name;
  for (int i = 0; i < 80; ++i) name += "é";
  EXPECT_EQ(call("PATCH", "/api/hosts/h2", nlohmann::json{{"name", name}}.dump()).status, 200);
  EXPECT_EQ(call("PATCH", "/api/hosts/h2", nlohmann::json{{"name", name + "é"}}.dump()).status,
            400);
  // With nothing to validate, the unknown id surfaces as 404.
  EXPECT_EQ(call("PATCH", "/api/hosts/none", "{}").status, 404);
}

TEST_F(HostRoutes, ReleaseRefusedWhileOpenOtherwiseRemovesTheHostsRecords) {
  // A pending meeting on h1 blocks its release.
  auto booked = submit_booking(place(), submission("h1", next_monday_nine(), 3600, "Rapat"),
                               "Ani (ani@example.id)");
  ASSERT_TRUE(booked.has_value());
  const std::string pending_id = booked->meeting_id.value();
  // The 409 message counts the open meetings on that host and names the host.
  auto refused = call("DELETE", "/api/hosts/h1");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(body_of(refused)["error"],
            "Masih ada 1 meeting mendatang atau sedang diproses pada Host h1. Batalkan atau "
            "pindahkan dulu");
  EXPECT_EQ(call("DELETE", "/api/hosts/none").status, 404);

  // Once the meeting has ended it stays as history; an external one goes with the host.
  Meeting ended = meeting(pending_id);
  // A confirmed meeting that ended ten seconds ago no longer counts as open.
  ended.status = MeetingStatus::confirmed;
  ended.input.end_at = now() - 10;
  store("meeting", pending_id, ended);
  Meeting external = ended;
  external.id = "ext-1";
  external.source = MeetingSource::external;
  // ext-1 copies the confirmed meeting but ends a week ahead. The successful DELETE below shows
  // that a confirmed external meeting does not block the release.
  external.input.end_at = now() + 86400 * 7;
  store("meeting", external.id, external);
  // Three live blocks. Only the one whose host_id is the string "h1" is removed; the one with an
  // integer host_id stays, leaving two.
  store("live_block", "h1", nlohmann::json{{"host_id", "h1"}, {"active", true}});
  store("live_block", "h2", nlohmann::json{{"host_id", "h2"}, {"active", true}});
  store("live_block", "odd", nlohmann::json{{"host_id", 1}, {"active", true}});

  auto released = call("DELETE", "/api/hosts/h1");
  ASSERT_EQ(released.status, 200) << released.body;
  EXPECT_EQ(released.body, R"({"removed":"h1"})");
  EXPECT_FALSE(get_item_text(pool(), "host", "h1").has_value());
  EXPECT_TRUE(get_item_text(pool(), "meeting", pending_id).has_value());
  EXPECT_FALSE(get_item_text(pool(), "meeting", "ext-1").has_value());
  // The host's reservations are removed along with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations WHERE host_id='h1'"), 0);
  EXPECT_EQ(items("live_block"), 2u);
  EXPECT_EQ(audit_details("Host Zoom dilepas"), std::vector<std::string>{"Host h1"});
}

// Applies count_host_open_meetings to one-meeting lists, counting once for the meeting's own host
// and once for a different host.
TEST(HostOpenMeetings, TheRuleOverAList) {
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
  // Pending, updating and cancelling meetings count even with end 0, which is already past. A
  // confirmed meeting counts only while end_at is after now (1001 counts, 1000 does not). The demo
  // meeting counts although it has ended, the external live one does not count, and the cancelled
  // one does not count.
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
    // None of these meetings counts for h2.
    EXPECT_EQ(count_host_open_meetings({c.meeting}, {"h2"}, now), 0u);
  }
}

}  // namespace
}  // namespace tavro::test
