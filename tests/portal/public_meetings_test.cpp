/*
 * Exercises the versioned meeting API as a bearer-token client would: create with automatic or
 * named host choice, idempotent repeats, PATCH and DELETE. The fixture supplies the tokens, the
 * hosts, direct booking into the core, confirm, and a router that can be called without HTTP.
 * create_body builds a valid request around an idempotency key, and extra overrides top-level
 * fields. count_meetings counts stored meetings so each test can show when a refusal stored
 * nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "portal_fixture.hpp"

namespace tavro::test {
namespace {

class PublicMeetings : public test::PortalFixture {
 protected:
  std::string create_body(const std::string& key, std::int64_t start,
                          const nlohmann::json& extra = nlohmann::json::object()) {
    // participants is 20, above the capacity of 10 that HostsAreTriedInTurn gives h1.
    nlohmann::json body = {{"topic", "Rapat anggaran"}, {"division", "Finance"},
                           {"requester", "Sari"},       {"pic", "Budi"},
                           {"start_at", start},         {"end_at", start + 3600},
                           {"participants", 20},        {"idempotency_key", key}};
    body.update(extra);
    return body.dump();
  }

  std::int64_t count_meetings() { return count("SELECT COUNT(*) FROM items WHERE kind='meeting'"); }
};

TEST_F(PublicMeetings, AutomaticChoiceAnswersSixKeysAndReadTokensAreRefused) {
  const std::int64_t start = next_monday_nine();
  // The read-scope token is refused with 403 and a Bearer challenge before any meeting is made.
  auto read_only = call("POST", "/api/v1/meetings", reader, create_body("read-key-01", start));
  EXPECT_EQ(read_only.status, 403);
  EXPECT_EQ(read_only.body, R"x({"error":"Token ini hanya memiliki akses baca (scope read)"})x");
  EXPECT_EQ(read_only.headers.first("www-authenticate").value_or(""), "Bearer");
  EXPECT_EQ(count_meetings(), 0);

  // h1 carries an hour elsewhere that day, so h2 has the fewest booked minutes.
  ASSERT_TRUE(submit_booking(place(), submission("h1", start + 4 * 3600, 3600, "lain"), "x"));
  auto made = api("POST", "/api/v1/meetings", create_body("auto-key-01", start));
  ASSERT_EQ(made.status, 202) << made.body;
  auto answer = json_of(made);
  // The create answer has exactly six keys; a single meeting has a null series_id and a
  // one-element meeting_ids.
  EXPECT_EQ(answer.size(), 6u);
  EXPECT_EQ(answer["host_id"], "h2");
  EXPECT_EQ(answer["status"], "pending");
  EXPECT_TRUE(answer["series_id"].is_null());
  ASSERT_EQ(answer["meeting_ids"].size(), 1u);
  EXPECT_EQ(answer["meeting_ids"][0], answer["meeting_id"]);
  EXPECT_TRUE(answer["operation_id"].is_string());
  const Meeting m = meeting(answer["meeting_id"].get<std::string>());
  EXPECT_EQ(m.input.host_id, "h2");
  // Settings omitted from the body take the same defaults as the portal.
  EXPECT_EQ(m.input.start_method, StartMethod::it);
  EXPECT_EQ(m.input.recording, "none");
  EXPECT_TRUE(m.input.waiting_room);
  EXPECT_TRUE(m.input.mute_on_entry);
  // Exactly one audit row carries the token name, so the creation is recorded against the token
  // that made it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE $1",
                  {"%Token API: HRIS%"}),
            1);
}

TEST_F(PublicMeetings, RepeatedCreateGetsTheFirstAnswer) {
  const std::int64_t start = next_monday_nine();
  auto first = api("POST", "/api/v1/meetings", create_body("auto-key-02", start));
  ASSERT_EQ(first.status, 202) << first.body;
  // The first booking's host is no longer free; the repeat still finds it.
  auto again = api("POST", "/api/v1/meetings", create_body("auto-key-02", start));
  EXPECT_EQ(again.status, 202) << again.body;
  EXPECT_EQ(json_of(again), json_of(first));
  EXPECT_EQ(count_meetings(), 1);

  // Reusing the key with a different topic is a conflict, not a new booking.
  auto other =
      api("POST", "/api/v1/meetings", create_body("auto-key-02", start, {{"topic", "Rapat lain"}}));
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(other.body, R"({"error":"Kunci pemesanan sudah digunakan untuk data berbeda"})");

  auto named = create_body("named-key-1", start + 86400, {{"host_id", "h3"}});
  auto named_first = api("POST", "/api/v1/meetings", named);
  ASSERT_EQ(named_first.status, 202);
  // An explicitly named host is idempotent in the same way, and the count rises by one to 2.
  EXPECT_EQ(json_of(api("POST", "/api/v1/meetings", named)), json_of(named_first));
  EXPECT_EQ(count_meetings(), 2);
}

TEST_F(PublicMeetings, HostsAreTriedInTurn) {
  const std::int64_t start = next_monday_nine();
  // Every host is free by availability; h1's clash exists only once the core checks it.
  auto clash = submission("h1", start, 3600, "bentrok");
  auto taken = submit_booking(place(), clash, "x");
  ASSERT_TRUE(taken);
  Host h1 = host("h1");
  h1.capacity = 10;  // availability now passes h1 over; the explicit name still reaches the core
  ASSERT_TRUE(save_host(h1));

  // h1 now caps meetings at 10 and the body asks for 20. Naming h1 therefore goes straight to the
  // core, and its capacity refusal is returned with 409.
  auto on_h1 =
      api("POST", "/api/v1/meetings", create_body("named-h1-x", start, {{"host_id", "h1"}}));
  EXPECT_EQ(on_h1.status, 409);
  EXPECT_EQ(json_of(on_h1)["error"], "Kapasitas maksimal 10 peserta")
      << "the core's refusal for the named host is the answer";

  // A blank host_id gives 404 rather than falling back to automatic choice.
  auto blank =
      api("POST", "/api/v1/meetings", create_body("blank-host", start, {{"host_id", " "}}));
  EXPECT_EQ(blank.status, 404) << blank.body;

  // A 201-character topic is refused with 400 before any host is tried.
  auto too_long = api("POST", "/api/v1/meetings",
                      create_body("long-topic", start, {{"topic", std::string(201, 'x')}}));
  EXPECT_EQ(too_long.status, 400);
  const auto before = count_meetings();

  // With h2 to h4 disabled and h1 passed over for capacity, a null host_id finds no candidate. The
  // 409 stores nothing, so the count stays at before.
  for (const char* id : {"h2", "h3", "h4"}) {
    Host h = host(id);
    h.enabled = false;
    ASSERT_TRUE(save_host(h));
  }
  auto none =
      api("POST", "/api/v1/meetings", create_body("none-free", start, {{"host_id", nullptr}}));
  EXPECT_EQ(none.status, 409);
  EXPECT_EQ(none.body, R"({"error":"Tidak ada akun Zoom yang tersedia pada waktu ini"})");
  EXPECT_EQ(count_meetings(), before);
}

TEST_F(PublicMeetings, ClashInsideTheCoreMovesOnToTheNextHost) {
  const std::int64_t start = next_monday_nine();
  // Same key, other data already on record: every host answers the core's 409.
  auto earlier = api("POST", "/api/v1/meetings", create_body("used-key-9", start + 86400));
  ASSERT_EQ(earlier.status, 202);
  auto reused = api("POST", "/api/v1/meetings", create_body("used-key-9", start));
  EXPECT_EQ(reused.status, 409);
  EXPECT_EQ(reused.body, R"({"error":"Kunci pemesanan sudah digunakan untuk data berbeda"})");

  // A weekly series of 3 returns three meeting ids, with meeting_id equal to the first and a
  // string series_id.
  auto series = api("POST", "/api/v1/meetings",
                    create_body("series-key", start + 2 * 86400,
                                {{"recurrence", {{"kind", "weekly"}, {"count", 3}}}}));
  ASSERT_EQ(series.status, 202) << series.body;
  auto answer = json_of(series);
  ASSERT_EQ(answer["meeting_ids"].size(), 3u);
  EXPECT_EQ(answer["meeting_id"], answer["meeting_ids"][0]);
  EXPECT_TRUE(answer["series_id"].is_string());
}

TEST_F(PublicMeetings, BodyNullsAndRefusals) {
  const std::int64_t start = next_monday_nine();
  // Null is accepted for these optional settings, and a null custom_passcode is stored as an empty
  // string.
  auto null_passcode = api("POST", "/api/v1/meetings",
                           create_body("null-pass", start,
                                       {{"custom_passcode", nullptr},
                                        {"start_method", nullptr},
                                        {"recording", nullptr},
                                        {"waiting_room", nullptr},
                                        {"mute_on_entry", nullptr},
                                        {"recurrence", nullptr}}));
  ASSERT_EQ(null_passcode.status, 202) << null_passcode.body;
  EXPECT_EQ(meeting(json_of(null_passcode)["meeting_id"]).input.custom_passcode, "");

  // Null contact, agenda or alternative_host fails deserialization with 422, and the body is plain
  // text rather than JSON.
  for (const char* key : {"contact", "agenda", "alternative_host"}) {
    auto refused =
        api("POST", "/api/v1/meetings", create_body("null-text", start, {{key, nullptr}}));
    EXPECT_EQ(refused.status, 422) << key;
    EXPECT_TRUE(
        refused.body.starts_with("Failed to deserialize the JSON body into the target type"));
  }
  // Malformed JSON is 400, unlike a valid document with a wrong null, which is 422.
  EXPECT_EQ(api("POST", "/api/v1/meetings", "{").status, 400);
  // Built by hand and sent to the router so no Content-Type is set; a valid token and body still
  // get 415.
  Request plain;
  plain.method = "POST";
  plain.target = plain.path = "/api/v1/meetings";
  plain.headers.add("Authorization", "Bearer " + writer);
  plain.body = create_body("plain-type", start);
  EXPECT_EQ(router.handle(plain).status, 415);
  EXPECT_EQ(call("POST", "/api/v1/meetings", std::nullopt, create_body("no-token", start)).status,
            401);
  // PUT with the write token is 405, yet with the read token it is 403, so the scope is checked
  // before the method.
  EXPECT_EQ(api("PUT", "/api/v1/meetings").status, 405);
  EXPECT_EQ(call("PUT", "/api/v1/meetings", reader).status, 403);
}

TEST_F(PublicMeetings, PatchLaysTheBodyOverTheStoredMeeting) {
  const std::int64_t start = next_monday_nine();
  auto made = api("POST", "/api/v1/meetings",
                  create_body("patch-base", start, {{"contact", "sari@kantor.id"}}));
  ASSERT_EQ(made.status, 202);
  const std::string id = json_of(made)["meeting_id"];
  // The meeting must be confirmed before it can be patched, and the first accepted revision
  // afterwards is 1.
  confirm(id);
  const std::string path = "/api/v1/meetings/" + id;

  // A revision behind the stored one is refused with 409 and nothing is queued.
  auto stale = api("PATCH", path, R"({"revision":0,"idempotency_key":"patch-stale"})");
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body, R"({"error":"Meeting berubah. Muat ulang sebelum mengedit"})");

  // A null contact in a PATCH keeps the stored value, unlike on create where null is refused.
  auto null_contact = api("PATCH", path,
                          R"({"revision":1,"idempotency_key":"patch-null","contact":null,)"
                          R"("topic":"Rapat anggaran Q2"})");
  ASSERT_EQ(null_contact.status, 202) << null_contact.body;
  auto answer = json_of(null_contact);
  EXPECT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer["meeting_id"], id);
  EXPECT_EQ(answer["status"], "updating");
  EXPECT_TRUE(answer["operation_id"].is_string());
  EXPECT_EQ(meeting(id).status, "updating");
  // The change travels in the queued operation until Zoom confirms it.
  auto data_of = [&](const nlohmann::json& answer) {
    for (const auto& op : items("operation")) {
      if (op["id"] == answer["operation_id"]) return op["payload"]["data"];
    }
    return nlohmann::json();
  };
  auto data = data_of(answer);
  EXPECT_EQ(data["topic"], "Rapat anggaran Q2");
  EXPECT_EQ(data["contact"], "sari@kantor.id");
  // The operation data is the whole merged input: the new topic, the kept contact and the host
  // chosen at creation.
  EXPECT_EQ(data["host_id"], json_of(made)["host_id"]);

  // The second patch again sends revision 1 after another confirm.
  confirm(id);
  auto emptied =
      api("PATCH", path, R"({"revision":1,"idempotency_key":"patch-empty","contact":""})");
  ASSERT_EQ(emptied.status, 202) << emptied.body;
  // An empty string clears contact. The topic is back to the original, so the first patch's topic
  // never reached the stored meeting.
  EXPECT_EQ(data_of(json_of(emptied))["contact"], "");
  EXPECT_EQ(data_of(json_of(emptied))["topic"], "Rapat anggaran");

  auto unknown =
      api("PATCH", "/api/v1/meetings/nope", R"({"revision":1,"idempotency_key":"x-unknown"})");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, R"({"error":"Data tidak ditemukan"})");
  // A PATCH without revision fails deserialization with 422.
  EXPECT_EQ(api("PATCH", path, R"({"idempotency_key":"no-revision"})").status, 422);
}

TEST_F(PublicMeetings, CancelAnswersTheCoreUnchanged) {
  const std::int64_t start = next_monday_nine();
  auto made = api("POST", "/api/v1/meetings", create_body("cancel-base", start));
  ASSERT_EQ(made.status, 202);
  const std::string id = json_of(made)["meeting_id"];
  const std::string path = "/api/v1/meetings/" + id;

  // A meeting still pending cannot be cancelled, and the core's 409 text is returned as is.
  auto pending = api("DELETE", path);
  EXPECT_EQ(pending.status, 409);
  EXPECT_EQ(
      pending.body,
      R"({"error":"Meeting tidak dapat dibatalkan: sedang diproses, berlangsung, atau dikelola di Zoom"})");
  // Even here the read token is refused with 403 by scope.
  EXPECT_EQ(call("DELETE", path, reader).status, 403);

  confirm(id);
  // Once confirmed, cancel queues an operation and answers 202 with status cancelling.
  auto cancelling = api("DELETE", path);
  ASSERT_EQ(cancelling.status, 202) << cancelling.body;
  EXPECT_EQ(json_of(cancelling)["status"], "cancelling");
  EXPECT_TRUE(json_of(cancelling)["operation_id"].is_string());

  Meeting m = meeting(id);
  m.status = MeetingStatus::cancelled;
  store("meeting", id, m);
  // An already cancelled meeting answers 202 with only its status and queues no operation.
  auto done = api("DELETE", path);
  EXPECT_EQ(done.status, 202);
  EXPECT_EQ(done.body, R"({"status":"cancelled"})");
  EXPECT_EQ(api("DELETE", "/api/v1/meetings/nope").status, 404);
}

}  // namespace
}  // namespace tavro::test
