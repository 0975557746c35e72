// The host start link: fetched from the fake Zoom on loopback for a stored meeting, within its
// time window, with an audit entry on a real database.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "connection_fixture.hpp"
#include "meetings/meeting_store.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "store/items.hpp"
#include "zoom/meeting_start_routes.hpp"

namespace tavro::test {
namespace {

constexpr std::int64_t kStartAt = 1'800'003'600;
constexpr std::int64_t kEndAt = kStartAt + 3600;
constexpr std::string_view kStartUrl = "https://zoom.example/s/851?zak=rahasia";

class MeetingStart : public ::testing::Test, public ConnectionFixture {
 protected:
  MeetingStart() {
    router_.set_guard(Guard::session_staff, [](Request& request, Guard) -> std::optional<Response> {
      request.actor = "Budi (budi@example.id)";
      return std::nullopt;
    });
    register_meeting_start_routes(router_, state);
    router_.check_guards();
    put_zoom_client(state, connection());
    zoom_id_ = zoom.add_meeting("u1", {{"topic", "Rapat"}, {"start_url", kStartUrl}});
    Host h = host();
    h.name = "Zoom 01";
    h.capacity = 100;
    h.enabled = true;
    h.health = HostHealth::healthy;
    write([&](WriteTx& tx) { return put_item(tx, "host", h.id, h); });
    store(meeting("m1"));
    now->store(kStartAt);
  }

  Meeting meeting(const std::string& id) const {
    Meeting m;
    m.id = id;
    m.input.topic = "Rapat anggaran";
    m.input.host_id = "host-1";
    m.input.start_at = kStartAt;
    m.input.end_at = kEndAt;
    m.input.participants = 10;
    m.input.start_method = StartMethod::it;
    m.zoom_id = zoom_id_;
    m.status = MeetingStatus::confirmed;
    m.execution = MeetingExecution::scheduled;
    m.source = MeetingSource::app;
    return m;
  }

  template <class F>
  void write(F f) {
    auto tx = begin_write(*state.pool);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(f(*tx));
    ASSERT_TRUE(tx->commit());
  }
  void store(const Meeting& m) {
    write([&](WriteTx& tx) { return put_meeting(tx, m); });
  }

  Response start(const std::string& id = "m1") {
    Request request;
    request.method = "POST";
    request.target = "/api/meetings/" + id + "/start";
    split_target(request.target, request.path, request.query);
    request.headers.add("Content-Type", "application/json");
    return router_.handle(request);
  }

  static std::string error_of(const Response& r) {
    return nlohmann::json::parse(r.body).at("error");
  }
  std::vector<nlohmann::json> audits() { return list_json_items(*state.pool, "audit").value(); }
  std::size_t zoom_gets() { return zoom.requests_to("GET", "/v2/meetings/" + zoom_id_).size(); }

  Router router_;
  std::string zoom_id_;
};

TEST_F(MeetingStart, GivesZoomsLinkAndLeavesAnAuditEntryWithoutIt) {
  auto r = start();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, nlohmann::json({{"url", kStartUrl}}).dump());
  auto entries = audits();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("action"), "Akses host dibuka");
  EXPECT_EQ(entries[0].at("detail"), "Rapat anggaran");
  EXPECT_EQ(entries[0].at("actor"), "Budi (budi@example.id)");
  EXPECT_EQ(entries[0].dump().find("rahasia"), std::string::npos);
  auto stored = get_meeting(*state.pool, "m1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, meeting("m1"));

  // Every request asks Zoom afresh and is recorded.
  EXPECT_EQ(start().status, 200);
  EXPECT_EQ(zoom_gets(), 2u);
  EXPECT_EQ(audits().size(), 2u);
}

TEST_F(MeetingStart, EveryStartMethodAndSourceIsServedAlike) {
  for (const char* method : {"it", "alternative", "before_host"}) {
    for (const char* source : {"app", "external"}) {
      SCOPED_TRACE(std::string(method) + " " + source);
      Meeting m = meeting("m1");
      m.input.start_method = Word<StartMethod>(method);
      m.source = Word<MeetingSource>(source);
      store(m);
      auto r = start();
      EXPECT_EQ(r.status, 200) << r.body;
    }
  }
}

TEST_F(MeetingStart, TimeWindowAroundTheMeeting) {
  struct Case {
    std::int64_t now;
    std::string execution;
    std::string error;  // empty: the link is given
  };
  const std::string early = "Akses host tersedia mulai 60 menit sebelum jadwal";
  const std::string late = "Jadwal meeting sudah lewat";
  const std::vector<Case> cases = {
      {kStartAt - 3601, "scheduled", early}, {kStartAt - 3600, "scheduled", ""},
      {kEndAt + 3600, "scheduled", ""},      {kEndAt + 3601, "scheduled", late},
      {kEndAt + 3601, "ended", late},        {kEndAt + 3601, "live", ""},
      {kEndAt + 86400, "live", ""},          {kStartAt - 3601, "live", early},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.now - kStartAt) + " " + c.execution);
    Meeting m = meeting("m1");
    m.execution = Word<MeetingExecution>(c.execution);
    store(m);
    now->store(c.now);
    auto r = start();
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 200) << r.body;
    } else {
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(error_of(r), c.error);
    }
  }
}

TEST_F(MeetingStart, SwitchesAnswerBeforeAnythingIsRead) {
  state.host_actions = false;
  state.mode = AppMode::demo;
  auto off = start("no-such-meeting");
  EXPECT_EQ(off.status, 400);
  EXPECT_EQ(error_of(off), "Tindakan host dinonaktifkan oleh pengelola server");
  state.host_actions = true;
  auto practice = start("no-such-meeting");
  EXPECT_EQ(practice.status, 400);
  EXPECT_EQ(error_of(practice), "Mode latihan tidak membuka meeting Zoom asli");
  EXPECT_EQ(zoom.requests().size(), 0u);
  EXPECT_TRUE(audits().empty());
}

TEST_F(MeetingStart, RefusalsInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(Meeting&)> change;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"pending", [](Meeting& m) { m.status = MeetingStatus::pending; }, 400,
       "Meeting belum terkonfirmasi di Zoom"},
      {"cancelling", [](Meeting& m) { m.status = MeetingStatus::cancelling; }, 400,
       "Meeting belum terkonfirmasi di Zoom"},
      // The status is tested before the window.
      {"pending and early",
       [](Meeting& m) {
         m.status = MeetingStatus::pending;
         m.input.start_at += 86400;
       },
       400, "Meeting belum terkonfirmasi di Zoom"},
      {"host missing",
       [](Meeting& m) {
         m.input.host_id = "host-9";
         m.zoom_id.reset();
       },
       404, "Data tidak ditemukan"},
      {"no Zoom id", [](Meeting& m) { m.zoom_id.reset(); }, 400, "ID Zoom belum tersedia"},
      {"empty Zoom id", [](Meeting& m) { m.zoom_id = ""; }, 400, "ID Zoom belum tersedia"},
      {"meeting gone from Zoom", [](Meeting& m) { m.zoom_id = "999"; }, 400,
       "Tidak dapat mengambil akses host dari Zoom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Meeting m = meeting("m1");
    c.change(m);
    store(m);
    auto r = start();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(error_of(r), c.error);
  }
  auto missing = start("m-none");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(error_of(missing), "Data tidak ditemukan");
  EXPECT_EQ(zoom_gets(), 0u);
  EXPECT_TRUE(audits().empty());
}

TEST_F(MeetingStart, ZoomFailuresAndAnswersWithoutALink) {
  struct Case {
    const char* what;
    Response answer;
    std::string error;
  };
  const std::string no_access = "Tidak dapat mengambil akses host dari Zoom";
  const std::string no_link = "Zoom tidak mengembalikan akses host";
  const std::vector<Case> cases = {
      {"refused", json_response(403, R"({"code":200,"message":"No permission."})"), no_access},
      {"server error", json_response(502, "oops"), no_access},
      {"not JSON", json_response(200, "<html>"), no_access},
      {"no start_url", json_response(200, R"({"id":851})"), no_link},
      {"start_url not text", json_response(200, R"({"start_url":17})"), no_link},
      {"not an object", json_response(200, R"(["https://zoom.example/s/1"])"), no_link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zoom.server().once("GET", "/v2/meetings/" + zoom_id_, c.answer);
    auto r = start();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r), c.error);
  }
  // A host whose connection is not in the registry.
  {
    std::unique_lock lock(state.zoom->registry.mutex);
    state.zoom->registry.connections.clear();
  }
  auto r = start();
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), no_access);
  EXPECT_TRUE(audits().empty());
}

TEST_F(MeetingStart, UnreadableMeetingIsADataError) {
  write([](WriteTx& tx) { return put_item_text(tx, "meeting", "m1", R"({"id":"m1"})"); });
  auto r = start();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(error_of(r), "Format data tidak valid");
}

}  // namespace
}  // namespace tavro::test
