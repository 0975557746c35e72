/*
 * Builds the database, fakes and state that the calendar sync tests run against, plus helpers that
 * seed and read them. The fake OAuth server's HTTP server also serves the calendar API, and its
 * access-token check gates each event call. Each seeding helper opens a write transaction, commits
 * it and throws std::runtime_error on any failure. The reading helpers filter the recorded
 * requests by path, keeping the order in which they were sent.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/users.hpp"
#include "calsync/calendar_store.hpp"
#include "http/router.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/settings.hpp"
#include "state/app_state.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"
#include "support/fake_calendar_api.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_oauth.hpp"
#include "support/test_db.hpp"

namespace tavro::test {

inline constexpr std::string_view kGoogleClientSecret = "rahasia-google";
inline constexpr std::string_view kMicrosoftClientSecret = "rahasia-microsoft";

// A database, a state whose provider endpoints all live on the loopback OAuth stand-in (token
// endpoints) with the calendar APIs beside it (FakeCalendarApi, which takes only the access
// tokens the stand-in issued), single sign-on client credentials stored on both sides, and a
// clock the test sets.
struct CalsyncFixture {
  TestDb db;
  FakeOAuth oauth;
  // Bound to oauth's server, so oauth must stay declared above it, because members initialise in
  // declaration order.
  FakeHttpServer& provider = oauth.server();
  // The check gets a provider word and the authorization header and defers to oauth, so only
  // tokens it granted and has not revoked get through.
  FakeCalendarApi calendars{provider, [this](const std::string& p, std::string_view header) {
                              return oauth.access_token_valid(p, header);
                            }};
  // Shared, so the clock lambda keeps the counter alive and every later clock read sees a test's
  // +=.
  std::shared_ptr<std::atomic<std::int64_t>> now =
      std::make_shared<std::atomic<std::int64_t>>(1'800'000'000);
  AppState state;

  CalsyncFixture() {
    // Set before connect so the pool is built with the test clock.
    state.clock = Clock([n = now] { return n->load(); });
    state.pool = db.connect(state.clock);
    // One vault for the whole fixture, which lets tests open_secret anything the fixture sealed.
    state.vault = std::make_shared<Vault>(vault_from_key(std::vector<std::uint8_t>(32, 9)).value());
    state.oauth_endpoints = std::make_shared<OAuthEndpoints>(oauth.endpoints());
    // The same client ids and secrets are registered on the fake server and sealed into the sso
    // setting, so grants built from the setting are accepted.
    oauth.set_client("google", "google-client", std::string(kGoogleClientSecret));
    oauth.set_client("microsoft", "ms-client", std::string(kMicrosoftClientSecret));
    SsoSettings sso = default_sso_settings();
    sso.google.client_id = "google-client";
    sso.google.client_secret = seal_secret(*state.vault, kGoogleClientSecret);
    sso.microsoft.client_id = "ms-client";
    sso.microsoft.client_secret = seal_secret(*state.vault, kMicrosoftClientSecret);
    // The default Microsoft token path, /microsoft/organizations/..., comes from this tenant.
    sso.microsoft.tenant = "organizations";
    put_setting("sso", sso);
  }

  // Throwing ends the test with the store's message instead of carrying on after a failed write.
  static void expect(const Result<void>& r) {
    if (!r) throw std::runtime_error(r.error().message);
  }

  WriteTx write() {
    auto tx = begin_write(*state.pool);
    if (!tx) throw std::runtime_error(tx.error().message);
    return std::move(*tx);
  }

  template <class T>
  void put_setting(const std::string& id, const T& value) {
    auto tx = write();
    expect(put_item(tx, "setting", id, value));
    expect(tx.commit());
  }

  // The access token of the n-th successful grant.
  std::string access_token(std::size_t n) const { return oauth.grants().at(n).access_token; }

  // Keeps only requests whose path begins with prefix, in recorded order.
  std::vector<RecordedRequest> requests_to(std::string_view prefix) const {
    std::vector<RecordedRequest> out;
    for (auto& r : provider.requests()) {
      if (r.path.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }
  // Any path ending in /token counts, which covers both the Google and the Microsoft token
  // endpoints.
  std::vector<RecordedRequest> token_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& r : provider.requests()) {
      if (r.path.ends_with("/token")) out.push_back(r);
    }
    return out;
  }
  // Any path containing /events counts, so POST, PATCH and DELETE on events are all kept in the
  // order sent.
  std::vector<RecordedRequest> event_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& r : provider.requests()) {
      if (r.path.find("/events") != std::string::npos) out.push_back(r);
    }
    return out;
  }

  // A link whose refresh token the stand-in issued for its provider.
  Link add_link(std::string id, std::string user_id, std::string provider_word) {
    // Any word other than google gets a Microsoft refresh token, including a miscased one such as
    // Google.
    return add_link(id, user_id, provider_word,
                    oauth.issue_refresh_token(provider_word == "google" ? "google" : "microsoft"));
  }
  Link add_link(std::string id, std::string user_id, std::string provider_word,
                std::string refresh_token) {
    Link link;
    link.id = std::move(id);
    link.user_id = std::move(user_id);
    link.provider = std::move(provider_word);
    link.email = link.user_id + "@kantor.id";
    // Stored sealed, as the sync expects; the plain token is not written to the database.
    link.refresh_token = seal_secret(*state.vault, refresh_token);
    link.scope = "all";
    // created_at here and the meetings' timestamps lie before *now, so they come before every
    // pass.
    link.created_at = *now - 1000;
    put_link(link);
    return link;
  }

  void put_link(const Link& link) {
    auto tx = write();
    expect(put_cal_link(tx, link));
    expect(tx.commit());
  }

  // Reads the stored copy at call time, so it shows what a pass wrote back; a missing link throws.
  Link link(const std::string& id) {
    auto l = get_cal_link(*state.pool, id);
    if (!l) throw std::runtime_error(l.error().message);
    return *l;
  }

  std::vector<Mapping> mappings() { return list_cal_events(*state.pool).value(); }

  // A host with connection conn-1, enabled and capacity 100; its name appears in the Microsoft
  // event description.
  Host add_host(std::string id, std::string name) {
    Host h;
    h.id = std::move(id);
    h.connection_id = "conn-1";
    h.name = std::move(name);
    h.enabled = true;
    h.capacity = 100;
    auto tx = write();
    expect(put_item(tx, "host", h.id, h));
    expect(tx.commit());
    return h;
  }

  // Built but not stored, so a test can change fields before put_meeting; host-1 is the default
  // host id even when no such host was added.
  Meeting make_meeting(std::string id, std::int64_t start_at, std::int64_t end_at,
                       std::string host_id = "host-1") {
    Meeting m;
    m.id = std::move(id);
    m.input.topic = "Rapat " + m.id;
    m.input.division = "TI";
    m.input.requester = "Sari";
    m.input.pic = "Budi";
    m.input.agenda = "Bahas anggaran";
    m.input.host_id = std::move(host_id);
    m.input.start_at = start_at;
    m.input.end_at = end_at;
    m.input.participants = 5;
    m.input.start_method = StartMethod::it;
    m.status = MeetingStatus::confirmed;
    m.execution = MeetingExecution::scheduled;
    m.source = MeetingSource::app;
    m.zoom_id = "81234567890";
    m.join_url = "https://zoom.us/j/81234567890";
    m.passcode = "abc123";
    m.created_at = *now - 100;
    m.updated_at = *now - 100;
    m.revision = 1;
    return m;
  }

  // Overwrites the meeting under its id; the next pass sees a new body hash if any field that goes
  // into the event changed.
  void put_meeting(const Meeting& m) {
    auto tx = write();
    expect(put_item(tx, "meeting", m.id, m));
    expect(tx.commit());
  }

  Meeting add_meeting(std::string id, std::int64_t start_at, std::int64_t end_at,
                      std::string host_id = "host-1") {
    Meeting m = make_meeting(std::move(id), start_at, end_at, std::move(host_id));
    put_meeting(m);
    return m;
  }

  // The role word is wrapped in Word<Role> and the provider is local.
  User add_user(std::string id, std::string role = "operator", bool active = true) {
    User u;
    u.id = std::move(id);
    u.email = u.id + "@kantor.id";
    u.name = "Pengguna " + u.id;
    u.role = Word<Role>(role);
    u.active = active;
    u.provider = "local";
    auto tx = write();
    expect(put_user(tx, u));
    expect(tx.commit());
    return u;
  }
};

// A request as the session guard hands it over: the signed-in user and the audit actor set.
inline Request signed_in_request(const std::string& method, const std::string& target,
                                 const User& user, std::string body = "") {
  Request r;
  r.method = method;
  r.target = target;
  // Splits the target into path and query so handlers see both filled in.
  split_target(r.target, r.path, r.query);
  r.headers.add("Content-Type", "application/json");
  r.headers.add("Host", "tavro.kantor.id:8080");
  r.current_user = CurrentUser{user.id, user.email, user.name, user.role};
  // The audit actor reads as name followed by the email in parentheses.
  r.actor = user.name + " (" + user.email + ")";
  r.body = std::move(body);
  return r;
}

}  // namespace tavro::test
