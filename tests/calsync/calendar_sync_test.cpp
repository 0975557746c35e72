/*
 * Drives sync_calendars and the calendar token refresh against CalsyncFixture, whose loopback
 * fakes record every token and event request so each test can count and inspect them. A pass goes
 * through the calendar links and gets an access token for each one. It then creates, patches or
 * deletes one event per meeting and keeps a mapping of link, meeting, event id and body hash, so
 * an unchanged meeting sends nothing. A failure is stored as text on its link and ends only that
 * link's pass. Time moves only when a test adds to *f.now, which both the token cache and
 * last_sync read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calsync/calendar_events.hpp"
#include "calsync/calendar_sync.hpp"
#include "calsync/calendar_tokens.hpp"
#include "calsync/calsync_fixture.hpp"
#include "core/digest.hpp"
#include "records/json.hpp"
#include "store/vault.hpp"

namespace tavro::test {
namespace {

using test::CalsyncFixture;
using test::RecordedRequest;

// Returns an empty string when the header is absent, so a missing header fails the comparison
// instead of throwing.
std::string header(const RecordedRequest& r, std::string_view name) {
  return std::string(r.headers.first(name).value_or(""));
}

TEST(CalendarSync, NoLinksReadsNothingAndCallsNobody) {
  CalsyncFixture f;
  // An unreadable meeting would fail the pass if it were read.
  auto tx = f.write();
  f.expect(put_item_text(tx, "meeting", "rusak", "{"));
  f.expect(tx.commit());
  // Returns true with zero requests: with no link there is no token grant and no event call, so
  // the meeting is never read.
  EXPECT_TRUE(sync_calendars(f.state));
  EXPECT_TRUE(f.provider.requests().empty());
}

TEST(CalendarSync, CreatesOnceThenPatchesChangesAndDeletesCancellations) {
  CalsyncFixture f;
  f.add_host("host-1", "Akun Utama");
  // The fake OAuth server issues the refresh token so its token endpoint accepts it; holding it
  // here lets the test compare the grant body below.
  const std::string refresh = f.oauth.issue_refresh_token("microsoft");
  f.add_link("link-1", "u1", "microsoft", refresh);
  Meeting m = f.add_meeting("m1", *f.now + 3600, *f.now + 7200);

  ASSERT_TRUE(sync_calendars(f.state));
  auto tokens = f.token_requests();
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].path, "/microsoft/organizations/oauth2/v2.0/token");
  EXPECT_EQ(header(tokens[0], "content-type"), "application/x-www-form-urlencoded");
  // Form body of a refresh grant: the client id and secret come from the sso setting the fixture
  // sealed, and Microsoft also gets a scope with offline_access and Calendars.ReadWrite.
  EXPECT_EQ(tokens[0].body, "grant_type=refresh_token&refresh_token=" + refresh +
                                "&client_id=ms-client&client_secret=rahasia-microsoft&scope="
                                "offline_access+Calendars.ReadWrite");
  // Microsoft hands out a new refresh token with every grant; the link keeps it sealed.
  const std::string rotated = f.oauth.grants().at(0).refresh_token;
  ASSERT_FALSE(rotated.empty());
  EXPECT_EQ(open_secret(*f.state.vault, f.link("link-1").refresh_token).value(), rotated);
  auto events = f.event_requests();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].method, "POST");
  EXPECT_EQ(events[0].target, "/graph/me/events");
  // The event call carries the access token of grant 0, the one just obtained.
  EXPECT_EQ(header(events[0], "authorization"), "Bearer " + f.access_token(0));
  EXPECT_EQ(header(events[0], "content-type"), "application/json");
  // Microsoft body with keys in sorted order: the UTC time as a bare dateTime beside a separate
  // timeZone, the join URL as the location, and a description built from the agenda, host name,
  // PIC and Zoom details. Its exact bytes matter because the mapping's hash is taken from them.
  const std::string expected_body =
      R"({"body":{"content":"Bahas anggaran\n\nAkun Zoom: Akun Utama\nPIC: Budi\n\nGabung Zoom: )"
      R"(https://zoom.us/j/81234567890\nMeeting ID: 812 3456 7890\nPasscode: abc123","contentType":)"
      R"("text"},"end":{"dateTime":"2027-01-15T10:00:00","timeZone":"UTC"},"location":)"
      R"({"displayName":"https://zoom.us/j/81234567890"},"start":{"dateTime":"2027-01-15T09:00:00",)"
      R"("timeZone":"UTC"},"subject":"Rapat m1"})";
  EXPECT_EQ(events[0].body, expected_body);
  auto mappings = f.mappings();
  ASSERT_EQ(mappings.size(), 1u);
  // The mapping pairs link and meeting with the event id the fake calendar returned and the
  // SHA-256 hex of the body sent; later passes compare this hash to decide whether to call at all.
  EXPECT_EQ(mappings[0], (Mapping{"link-1", "m1", "AAMk=1", sha256_hex(expected_body)}));
  // Stored as a cal_event item keyed link_id:meeting_id, here link-1:m1.
  EXPECT_EQ(get_item_text(*f.state.pool, "cal_event", "link-1:m1").value(),
            R"({"link_id":"link-1","meeting_id":"m1","event_id":"AAMk=1","hash":")" +
                sha256_hex(expected_body) + R"("})");
  // A finished pass sets last_sync to the clock of that pass and clears the error.
  EXPECT_EQ(f.link("link-1").last_sync, *f.now);
  EXPECT_EQ(f.link("link-1").error, "");

  // Nothing changed: no call at all, the token comes from the cache.
  f.provider.clear_requests();
  *f.now += 60;
  // The body hash is the same and the access token is still cached, so there are zero requests,
  // yet last_sync still moves to the new time.
  ASSERT_TRUE(sync_calendars(f.state));
  EXPECT_TRUE(f.provider.requests().empty());
  EXPECT_EQ(f.link("link-1").last_sync, *f.now);

  // A new topic: one PATCH of the mapped event, its id escaped as one path segment.
  m.input.topic = "Rapat anggaran";
  f.put_meeting(m);
  ASSERT_TRUE(sync_calendars(f.state));
  events = f.event_requests();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].method, "PATCH");
  // The id AAMk=1 becomes AAMk%3D1: the '=' is percent-encoded so the id stays one path segment.
  EXPECT_EQ(events[0].target, "/graph/me/events/AAMk%3D1");
  EXPECT_NE(events[0].body.find(R"("subject":"Rapat anggaran")"), std::string::npos);
  // The hash is replaced with that of the patch body, so this meeting sends nothing again until it
  // changes.
  EXPECT_EQ(f.mappings()[0].hash, sha256_hex(events[0].body));
  EXPECT_EQ(f.calendars.events().at("AAMk=1").body, events[0].body);

  // Cancelled: one DELETE, and the mapping goes.
  f.provider.clear_requests();
  // A cancelled meeting is deleted, not patched; the DELETE has no body and reuses the cached
  // token, so no token request appears.
  m.status = MeetingStatus::cancelled;
  f.put_meeting(m);
  ASSERT_TRUE(sync_calendars(f.state));
  events = f.event_requests();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].method, "DELETE");
  EXPECT_EQ(events[0].target, "/graph/me/events/AAMk%3D1");
  EXPECT_EQ(header(events[0], "authorization"), "Bearer " + f.access_token(0));
  EXPECT_TRUE(events[0].body.empty());
  EXPECT_TRUE(f.mappings().empty());
  EXPECT_TRUE(f.calendars.events().empty());
  EXPECT_TRUE(f.token_requests().empty());
}

TEST(CalendarSync, GoogleEventsGoToThePrimaryCalendarWithoutSourceForPracticeMeetings) {
  CalsyncFixture f;
  f.add_link("link-g", "u1", "google");
  Meeting m = f.make_meeting("m1", *f.now + 3600, *f.now + 7200);
  // With no join URL, Zoom id or passcode, the body checked below has location Zoom and no source
  // field.
  m.join_url.reset();
  m.zoom_id.reset();
  m.passcode.reset();
  f.put_meeting(m);
  ASSERT_TRUE(sync_calendars(f.state));
  auto tokens = f.token_requests();
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].path, "/google/token");
  const std::string refresh =
      open_secret(*f.state.vault, f.link("link-g").refresh_token).value();  // Google keeps it
  // The Google grant sends no scope, and the refresh token that was sent is the one still sealed
  // on the link.
  EXPECT_EQ(tokens[0].body, "grant_type=refresh_token&refresh_token=" + refresh +
                                "&client_id=google-client&client_secret=rahasia-google");
  auto events = f.event_requests();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "/google/calendar/calendars/primary/events");
  auto body = nlohmann::json::parse(events[0].body);
  EXPECT_EQ(body["location"], "Zoom");
  EXPECT_FALSE(body.contains("source"));
  // Google takes the UTC time with a trailing Z instead of Microsoft's separate timeZone field.
  EXPECT_EQ(body["start"]["dateTime"], "2027-01-15T09:00:00Z");
  EXPECT_EQ(f.link("link-g").error, "");
}

TEST(CalendarSync, UnauthorisedWriteDropsTheCachedTokenAndIsStoredOnTheLink) {
  CalsyncFixture f;
  f.add_link("link-1", "u1", "microsoft");
  Meeting m = f.add_meeting("m1", *f.now + 3600, *f.now + 7200);
  ASSERT_TRUE(sync_calendars(f.state));
  const std::int64_t synced = f.link("link-1").last_sync;

  // The provider ends the access token before the cache does.
  m.input.topic = "Topik baru";
  f.put_meeting(m);
  // Access tokens end at the provider while the cache still holds one, so the next PATCH is
  // refused.
  f.oauth.revoke_access_tokens();
  *f.now += 60;
  f.provider.clear_requests();
  ASSERT_TRUE(sync_calendars(f.state));
  EXPECT_TRUE(f.token_requests().empty());  // the cached token was still used
  // The refusal is stored as text on the link, and last_sync keeps its earlier value because the
  // pass did not finish.
  EXPECT_EQ(f.link("link-1").error, "Izin kalender kedaluwarsa; hubungkan ulang");
  EXPECT_EQ(f.link("link-1").last_sync, synced);

  // The next pass asks for a new token and writes the change.
  f.provider.clear_requests();
  *f.now += 60;
  ASSERT_TRUE(sync_calendars(f.state));
  // Exactly one grant: the refused token was dropped from the cache, so a fresh one (grant 1) is
  // fetched and used.
  ASSERT_EQ(f.token_requests().size(), 1u);
  auto events = f.event_requests();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(header(events[0], "authorization"), "Bearer " + f.access_token(1));
  EXPECT_EQ(f.link("link-1").error, "");
  EXPECT_EQ(f.link("link-1").last_sync, *f.now);
}

TEST(CalendarSync, EventDeletedByTheUserIsCreatedAnewWhenTheMeetingChanges) {
  CalsyncFixture f;
  f.add_link("link-1", "u1", "google");
  Meeting m = f.add_meeting("m1", *f.now + 3600, *f.now + 7200);
  ASSERT_TRUE(sync_calendars(f.state));
  // Removes the event only inside the fake calendar; the mapping and its hash stay.
  f.calendars.forget_event("g/evt=1");
  ASSERT_TRUE(sync_calendars(f.state));  // unchanged: stays deleted
  EXPECT_TRUE(f.calendars.events().empty());

  m.input.end_at += 1800;
  f.put_meeting(m);
  f.provider.clear_requests();
  ASSERT_TRUE(sync_calendars(f.state));
  auto events = f.event_requests();
  // The PATCH to the vanished id fails as unknown, so the sync creates a new event with POST and
  // points the mapping at its id g/evt=2; the old id appears with '/' and '=' escaped as %2F and
  // %3D.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].method, "PATCH");
  EXPECT_EQ(events[0].target, "/google/calendar/calendars/primary/events/g%2Fevt%3D1");
  EXPECT_EQ(events[1].method, "POST");
  ASSERT_EQ(f.mappings().size(), 1u);
  EXPECT_EQ(f.mappings()[0].event_id, "g/evt=2");
  EXPECT_EQ(f.calendars.events().count("g/evt=2"), 1u);
}

TEST(CalendarSync, FortyCallsPerLinkAndPass) {
  CalsyncFixture f;
  f.add_link("link-1", "u1", "microsoft");
  // 41 meetings against a cap of 40 event calls per link per pass.
  for (int i = 0; i < 41; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "m%02d", i);
    f.add_meeting(id, *f.now + 3600 + i * 60, *f.now + 7200 + i * 60);
  }
  // A mapping of a meeting that no longer exists waits too: the first pass makes no deletion.
  auto tx = f.write();
  f.expect(put_cal_event(tx, {"link-1", "gone", "AAMk=gone", "x"}));
  f.expect(tx.commit());

  ASSERT_TRUE(sync_calendars(f.state));
  // First pass: 40 POSTs, then the cap; the mappings are 40 new ones plus the pre-inserted gone
  // one, 41 in all.
  EXPECT_EQ(f.event_requests().size(), 40u);
  EXPECT_EQ(f.mappings().size(), 41u);
  f.provider.clear_requests();
  ASSERT_TRUE(sync_calendars(f.state));
  auto events = f.event_requests();
  // Second pass: the 41st meeting's POST, then the deferred DELETE for gone, so 2 calls; the
  // mapping count stays 41 because one is added and one removed.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].method, "POST");
  EXPECT_EQ(events[1].method, "DELETE");
  EXPECT_EQ(events[1].target, "/graph/me/events/AAMk%3Dgone");  // unknown there: already gone
  EXPECT_EQ(f.mappings().size(), 41u);
  // Deleting an event the calendar no longer knows leaves no error on the link.
  EXPECT_EQ(f.link("link-1").error, "");
}

TEST(CalendarSync, FirstFailureStopsTheLinkButNotTheOthers) {
  CalsyncFixture f;
  f.add_link("link-1", "u1", "microsoft");
  f.add_link("link-2", "u2", "microsoft");
  f.add_meeting("m1", *f.now + 3600, *f.now + 7200);
  f.add_meeting("m2", *f.now + 7200, *f.now + 9000);
  // Only the first POST is refused, and the assertions rely on that POST being link-1's.
  f.calendars.refuse_next("POST", 400);
  ASSERT_TRUE(sync_calendars(f.state));
  EXPECT_EQ(f.link("link-1").error, "Kalender menolak perubahan (400)");
  EXPECT_EQ(f.link("link-1").last_sync, 0);
  EXPECT_EQ(f.link("link-2").error, "");
  std::size_t posts = 0;
  for (const auto& m : f.mappings()) posts += m.link_id == "link-2";
  EXPECT_EQ(posts, 2u);
  // 3 calls: link-1 stops after its single refused POST and link-2 makes both of its own; link-1's
  // last_sync stays 0 because it never completed.
  EXPECT_EQ(f.event_requests().size(), 3u);
}

TEST(CalendarSync, RefusedRefreshIsStoredAndNothingIsSent) {
  CalsyncFixture f;
  f.add_link("link-1", "u1", "microsoft");
  f.add_meeting("m1", *f.now + 3600, *f.now + 7200);
  // Refresh tokens are refused, so the grant fails before any event call and the link stores the
  // revoked-permission text.
  f.oauth.revoke_refresh_tokens();
  ASSERT_TRUE(sync_calendars(f.state));
  EXPECT_EQ(f.link("link-1").error,
            "Izin kalender dicabut atau kedaluwarsa; hubungkan ulang kalender");
  EXPECT_TRUE(f.event_requests().empty());
}

TEST(CalendarSync, LinkRemovedDuringThePassIsNotWrittenBack) {
  CalsyncFixture f;
  f.add_link("link-1", "u1", "microsoft");
  f.add_meeting("m1", *f.now + 3600, *f.now + 7200);
  // The handler deletes the link in the middle of the pass and answers 500, giving the sync an
  // error to store; the link must stay absent afterwards rather than be recreated by writing that
  // error back.
  f.provider.on("POST", "/graph/me/events", [&f](const RecordedRequest&) {
    auto tx = f.write();
    f.expect(delete_item(tx, "cal_link", "link-1"));
    f.expect(tx.commit());
    return empty_response(500);
  });
  ASSERT_TRUE(sync_calendars(f.state));
  EXPECT_FALSE(get_cal_link(*f.state.pool, "link-1"));
}

// Token refresh -------------------------------------------------------------------------------

TEST(CalendarTokens, CachedUntilAMinuteBeforeItsEnd) {
  CalsyncFixture f;
  f.oauth.set_rotation("microsoft", false);
  Link link = f.add_link("link-1", "u1", "microsoft");
  {
    const std::string token = refresh_calendar_token(f.state, link).value();
    EXPECT_EQ(token, f.access_token(0));
  }
  *f.now += 3000 - 60 - 1;
  {
    // At 2939 seconds after grant 0, the token has 61 seconds left and is still returned from the
    // cache.
    const std::string token = refresh_calendar_token(f.state, link).value();
    EXPECT_EQ(token, f.access_token(0));
  }
  *f.now += 1;  // expires_at == now + 60: no longer used
  {
    // With exactly 60 seconds left the cache no longer answers, so grant 1 is fetched; a cached
    // token is used only while more than 60 seconds remain.
    const std::string token = refresh_calendar_token(f.state, link).value();
    EXPECT_EQ(token, f.access_token(1));
  }
  // forget_calendar_token drops the cached entry by link id whatever its time, which forces grant
  // 2.
  forget_calendar_token(f.state, "link-1");
  {
    const std::string token = refresh_calendar_token(f.state, link).value();
    EXPECT_EQ(token, f.access_token(2));
  }
  // 3 grants: the first, the one at the 60-second boundary, and the one after the forget.
  EXPECT_EQ(f.token_requests().size(), 3u);
}

TEST(CalendarTokens, RotatedRefreshTokenIsStoredSealedOnlyWhenItIsText) {
  CalsyncFixture f;
  Link link = f.add_link("link-1", "u1", "google");
  const std::string stored = f.link("link-1").refresh_token;
  // An answer whose refresh_token is null, a number or missing leaves the sealed token untouched;
  // only a string replaces it.
  for (const char* answer :
       {R"({"access_token":"a","refresh_token":null})", R"({"access_token":"a","refresh_token":7})",
        R"({"access_token":"a"})"}) {
    // Each answer needs a fresh grant, so the cache is cleared first.
    forget_calendar_token(f.state, "link-1");
    f.provider.once("POST", "/google/token", json_response(200, answer));
    EXPECT_EQ(refresh_calendar_token(f.state, link).value(), "a");
    EXPECT_EQ(f.link("link-1").refresh_token, stored) << answer;
  }
  forget_calendar_token(f.state, "link-1");
  f.provider.once("POST", "/google/token",
                  json_response(200, R"({"access_token":"b","refresh_token":"segar-2"})"));
  EXPECT_EQ(refresh_calendar_token(f.state, link).value(), "b");
  const std::string sealed = f.link("link-1").refresh_token;
  // The new token is sealed again, in the vault's v1: form, and opens back to segar-2.
  EXPECT_TRUE(sealed.starts_with("v1:"));
  EXPECT_EQ(open_secret(*f.state.vault, sealed).value(), "segar-2");
}

TEST(CalendarTokens, FailuresAndTheirTexts) {
  CalsyncFixture f;
  Link link = f.add_link("link-1", "u1", "Google");
  // Provider words match exactly: a capitalised Google fails as unknown, even though add_link
  // stored a Microsoft refresh token for it.
  EXPECT_EQ(refresh_calendar_token(f.state, link).error().text, "Penyedia tidak dikenal");

  link = f.add_link("link-2", "u1", "google");
  link.refresh_token = "v1:zz:zz";
  // A v1: value the vault cannot open stops the refresh before any request.
  EXPECT_EQ(refresh_calendar_token(f.state, link).error().text, "Format secret rusak");

  link = f.add_link("link-3", "u1", "google");
  struct Case {
    Response answer;
    const char* text;
  };
  const Case cases[] = {
      {json_response(401, "{}"),
       "Izin kalender dicabut atau kedaluwarsa; hubungkan ulang kalender"},
      {text_response(200, "bukan json"), "Respons token tidak valid"},
      {json_response(200, R"(["access_token"])"), "Respons token tidak valid"},
      {json_response(200, R"({"access_token":12})"), "Respons token tidak valid"},
  };
  // Each case answers the next token POST: 401 means revoked, while non-JSON, a JSON array or a
  // non-string access_token all count as an invalid token response.
  for (const auto& c : cases) {
    f.provider.once("POST", "/google/token", c.answer);
    EXPECT_EQ(refresh_calendar_token(f.state, link).error().text, c.text);
  }

  // Nobody listens at the token address.
  auto endpoints = *f.state.oauth_endpoints;
  // Nothing listens on port 1 on loopback, so the connection fails and the unreachable text comes
  // back.
  endpoints.google_token = "http://127.0.0.1:1/token";
  // The state holds endpoints through a shared_ptr, so a modified copy is swapped in rather than
  // editing the fixture's own.
  f.state.oauth_endpoints = std::make_shared<OAuthEndpoints>(endpoints);
  EXPECT_EQ(refresh_calendar_token(f.state, link).error().text,
            "Penyedia kalender tidak dapat dijangkau");
}

TEST(CalendarTokens, MicrosoftTenantAndSwitchedOffProvider) {
  CalsyncFixture f;
  SsoSettings sso = get_item<SsoSettings>(*f.state.pool, "setting", "sso").value();
  // Microsoft sign-in being switched off does not stop the calendar refresh, as grant 0 below
  // succeeds.
  sso.microsoft.enabled = false;
  // Whitespace around the tenant is trimmed before it goes into the token path.
  sso.microsoft.tenant = "  kantor.onmicrosoft.com \t";
  f.put_setting("sso", sso);
  f.oauth.set_rotation("microsoft", false);
  Link link = f.add_link("link-1", "u1", "microsoft");
  {
    const std::string token = refresh_calendar_token(f.state, link).value();
    EXPECT_EQ(token, f.access_token(0));
  }

  // A blank tenant falls back to organizations.
  sso.microsoft.tenant = "   ";
  f.put_setting("sso", sso);
  forget_calendar_token(f.state, "link-1");
  {
    const std::string token = refresh_calendar_token(f.state, link).value();
    EXPECT_EQ(token, f.access_token(1));
  }
  auto tokens = f.token_requests();
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].path, "/microsoft/kantor.onmicrosoft.com/oauth2/v2.0/token");
  EXPECT_EQ(tokens[1].path, "/microsoft/organizations/oauth2/v2.0/token");
}

}  // namespace
}  // namespace tavro::test
