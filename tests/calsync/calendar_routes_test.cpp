/*
 * Tests the routes a signed-in user has for linked calendars. GET /api/calendar lists the caller's
 * links, feed address and enabled providers. PATCH /api/calendar/{id} changes a link's scope and
 * hosts, and DELETE /api/calendar/{id} disconnects a link. The delete tests first copy meetings
 * through refresh_calendar_token and calendar_put_event and record each mapping. They then count
 * the token and event requests the fake provider saw, the mappings left, the cached tokens and the
 * audit entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calsync/calendar_events.hpp"
#include "calsync/calendar_routes.hpp"
#include "calsync/calendar_tokens.hpp"
#include "calsync/calsync_fixture.hpp"
#include "store/audit.hpp"

namespace tavro::test {
namespace {

using test::CalsyncFixture;
using test::signed_in_request;

// The calendar routes behind a stand-in session guard that admits requests that already carry
// their signed-in user.
struct RoutesFixture : CalsyncFixture {
  Router router;
  User owner = add_user("u1");
  User other = add_user("u2");

  RoutesFixture() {
    register_calendar_routes(router, state);
    router.set_guard(Guard::session_staff, [](Request& r, Guard) -> std::optional<Response> {
      if (r.current_user) return std::nullopt;
      return json_response(401, R"({"error":"no session"})");
    });
    router.check_guards();
  }

  Response call(const std::string& method, const std::string& target, const User& user,
                std::string body = "") {
    Request r = signed_in_request(method, target, user, std::move(body));
    return router.handle(r);
  }

  static nlohmann::json json(const Response& r) { return nlohmann::json::parse(r.body); }

  // Every audit record in the store, parsed, for counting what a route wrote.
  std::vector<nlohmann::json> audits() { return list_json_items(*state.pool, "audit").value(); }
};

TEST(CalendarLinkRoutes, ListShowsOnlyTheCallersLinksWithoutSecrets) {
  RoutesFixture f;
  auto r = f.call("GET", "/api/calendar", f.owner);
  ASSERT_EQ(r.status, 200);
  // Before any link exists, the exact body shows no feed, an empty link list and both providers
  // off under the fixture's settings.
  EXPECT_EQ(r.body,
            R"({"feed_url":null,"links":[],"providers":{"google":false,"microsoft":false}})");

  Link mine = f.add_link("k1", "u1", "google");
  mine.scope = "hosts";
  mine.host_ids = {"host-1"};
  mine.last_sync = 1799999999;
  mine.error = "Kalender tidak dapat dijangkau";
  f.put_link(mine);
  // k2 belongs to u2 and must not appear in u1's list. Enabling microsoft in the stored sso
  // setting flips only that provider's flag.
  f.add_link("k2", "u2", "microsoft");
  SsoSettings sso = get_item<SsoSettings>(*f.state.pool, "setting", "sso").value();
  sso.microsoft.enabled = true;
  f.put_setting("sso", sso);

  r = f.call("GET", "/api/calendar", f.owner);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(
      f.json(r),
      nlohmann::json::parse(
          R"({"feed_url":null,"links":[{"id":"k1","provider":"google","email":"u1@kantor.id",)"
          R"("scope":"hosts","host_ids":["host-1"],"created_at":1799999000,)"
          R"("last_sync":1799999999,"error":"Kalender tidak dapat dijangkau"}],)"
          R"("providers":{"google":false,"microsoft":true}})"));
  // The list leaves out the sealed refresh token and the owner's id; both are searched for as raw
  // text in the body.
  EXPECT_EQ(r.body.find("refresh_token"), std::string::npos);
  EXPECT_EQ(r.body.find("user_id"), std::string::npos);
}

TEST(CalendarLinkRoutes, PatchSetsScopeAndHostsOfOwnLinksOnly) {
  RoutesFixture f;
  Link link = f.add_link("k1", "u1", "google");
  link.error = "lama";
  link.last_sync = 5;
  f.put_link(link);

  // The scope must be exactly "all" or "hosts": another case, an added space or an empty word is
  // refused with 400.
  for (const char* bad :
       {R"({"scope":"All"})", R"({"scope":" all"})", R"({"scope":"hosts "})", R"({"scope":""})"}) {
    auto r = f.call("PATCH", "/api/calendar/k1", f.owner, bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(f.json(r)["error"], "Cakupan harus semua meeting atau akun tertentu");
  }
  // A body with host_ids but no scope is refused with 422, a different status from a bad scope.
  EXPECT_EQ(f.call("PATCH", "/api/calendar/k1", f.owner, R"({"host_ids":[]})").status, 422);

  // Host ids are stored as given, duplicates included, and the patch leaves the link's error and
  // last_sync untouched.
  auto r =
      f.call("PATCH", "/api/calendar/k1", f.owner, R"({"scope":"hosts","host_ids":["x","x"]})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(f.json(r)["host_ids"], nlohmann::json::parse(R"(["x","x"])"));
  Link stored = f.link("k1");
  EXPECT_EQ(stored.scope, "hosts");
  EXPECT_EQ(stored.host_ids, (std::vector<std::string>{"x", "x"}));
  EXPECT_EQ(stored.error, "lama");
  EXPECT_EQ(stored.last_sync, 5);

  r = f.call("PATCH", "/api/calendar/k1", f.owner, R"({"scope":"all"})");
  ASSERT_EQ(r.status, 200);
  // Switching to "all" clears host_ids.
  EXPECT_TRUE(f.link("k1").host_ids.empty());

  // Another user's link answers 404 with the calendar text and stays unchanged, while an unknown
  // id gets the generic not-found text. None of these patches writes an audit entry.
  r = f.call("PATCH", "/api/calendar/k1", f.other, R"({"scope":"hosts"})");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(f.json(r)["error"], "Kalender tidak ditemukan");
  EXPECT_EQ(f.link("k1").scope, "all");
  r = f.call("PATCH", "/api/calendar/nope", f.owner, R"({"scope":"all"})");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(f.json(r)["error"], "Data tidak ditemukan");
  EXPECT_TRUE(f.audits().empty());
}

TEST(CalendarLinkRoutes, DeleteRemovesEventsMappingsLinkAndCachedToken) {
  RoutesFixture f;
  f.add_link("k1", "u1", "microsoft");
  f.add_link("k2", "u1", "microsoft");
  for (int i = 0; i < 3; ++i) f.add_meeting("m" + std::to_string(i), *f.now + 3600, *f.now + 7200);
  // Copy the meetings first, as the worker does; the token stays cached.
  auto body = R"({"subject":"x"})";
  // Three meetings put once for each of two links make 6 events and 6 mappings.
  for (int i = 0; i < 3; ++i) {
    for (const char* link_id : {"k1", "k2"}) {
      const Link link = f.link(link_id);
      auto token = refresh_calendar_token(f.state, link).value();
      auto id = calendar_put_event(f.state, link, token, std::nullopt, body).value();
      auto tx = f.write();
      f.expect(put_cal_event(tx, {link_id, "m" + std::to_string(i), id, "h"}));
      f.expect(tx.commit());
    }
  }
  ASSERT_EQ(f.calendars.events().size(), 6u);

  // Someone else's link and an unknown id both answer 404 and remove nothing.
  auto r = f.call("DELETE", "/api/calendar/k1", f.other);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(f.json(r)["error"], "Kalender tidak ditemukan");
  EXPECT_EQ(f.call("DELETE", "/api/calendar/nope", f.owner).status, 404);
  EXPECT_EQ(f.mappings().size(), 6u);

  // Clearing the recorded requests leaves the counts below to the owner's delete alone: one event
  // deletion per mapping of k1, while k2's events and mappings stay.
  f.provider.clear_requests();
  r = f.call("DELETE", "/api/calendar/k1", f.owner);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"removed":"k1"})");
  EXPECT_EQ(f.token_requests().size(), 0u);  // the cached token served
  EXPECT_EQ(f.event_requests().size(), 3u);
  EXPECT_EQ(f.calendars.events().size(), 3u);
  for (const auto& m : f.mappings()) EXPECT_EQ(m.link_id, "k2");
  EXPECT_FALSE(get_cal_link(*f.state.pool, "k1"));
  // Disconnecting also drops k1's entry from the token cache.
  EXPECT_EQ(f.state.calendar_tokens->tokens.count("k1"), 0u);
  auto audits = f.audits();
  // Exactly one audit entry is written, with the link's email as detail and the owner as actor.
  ASSERT_EQ(audits.size(), 1u);
  EXPECT_EQ(audits[0]["action"], "Kalender diputus");
  EXPECT_EQ(audits[0]["detail"], "u1@kantor.id");
  EXPECT_EQ(audits[0]["actor"], "Pengguna u1 (u1@kantor.id)");
  r = f.call("GET", "/api/calendar", f.owner);
  EXPECT_EQ(f.json(r)["links"].size(), 1u);
}

TEST(CalendarLinkRoutes, DeleteWithRefusedTokenStillDisconnectsAndSendsNoDeletion) {
  RoutesFixture f;
  f.add_link("k1", "u1", "microsoft");
  auto tx = f.write();
  for (int i = 0; i < 250; ++i) {
    f.expect(put_cal_event(tx, {"k1", "m" + std::to_string(i), "e" + std::to_string(i), "h"}));
  }
  f.expect(tx.commit());
  // With refresh tokens revoked, no access token can be had, so no deletion goes out. The delete
  // still answers 200, removes every mapping and writes its audit entry.
  f.oauth.revoke_refresh_tokens();
  auto r = f.call("DELETE", "/api/calendar/k1", f.owner);
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(f.event_requests().empty());
  EXPECT_TRUE(f.mappings().empty());
  EXPECT_EQ(f.audits().size(), 1u);
}

TEST(CalendarLinkRoutes, DeleteSendsAtMostTwoHundredDeletions) {
  RoutesFixture f;
  f.add_link("k1", "u1", "microsoft");
  auto tx = f.write();
  for (int i = 0; i < 250; ++i) {
    f.expect(put_cal_event(tx, {"k1", "m" + std::to_string(i), "e" + std::to_string(i), "h"}));
  }
  f.expect(tx.commit());
  // Of the 250 mappings only 200 get a deletion request, yet all 250 mappings are removed.
  auto r = f.call("DELETE", "/api/calendar/k1", f.owner);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(f.event_requests().size(), 200u);
  EXPECT_TRUE(f.mappings().empty());
}

}  // namespace
}  // namespace tavro::test
