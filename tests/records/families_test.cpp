/*
 * Checks the stored text form of each record family through read_text and write_text. It covers
 * which missing keys take defaults and which are required, and how nulls, out-of-range numbers and
 * short arrays are reported. It also checks that output follows declaration order whatever the
 * input order. expect_round also reads each written text back to confirm it is stable. A second
 * group checks the default settings records, the masked connection view and the host colour
 * default. The last test checks the array-of-arrays rows used in snapshots.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/attendance.hpp"
#include "records/audit.hpp"
#include "records/calendar.hpp"
#include "records/connection.hpp"
#include "records/email.hpp"
#include "records/host.hpp"
#include "records/operation.hpp"
#include "records/org.hpp"
#include "records/push.hpp"
#include "records/settings.hpp"
#include "records/snapshot.hpp"
#include "records/update.hpp"
#include "records/user.hpp"

namespace tavro::test {
namespace {

// Reads `input`, then checks the stored text written back (or the failure text).
template <class T>
void expect_round(const std::string& input, const std::string& expected) {
  // A failed read yields its error text in place of output, so one expected string covers both
  // success and failure.
  auto r = read_text<T>(input);
  std::string got = r ? write_text(*r) : r.error().text();
  EXPECT_EQ(got, expected) << input;
  if (r) {
    // The written text must read back and write out identically, so writing is a fixed point after
    // the first round.
    auto again = read_text<T>(got);
    ASSERT_TRUE(again);
    EXPECT_EQ(write_text(*again), got);
  }
}

TEST(RecordFamilies, DefaultsMissingKeysAndDeclarationOrder) {
  // Keys given out of order come back in declaration order: id, at, action, detail, actor.
  expect_round<Audit>(R"({"actor":"x","detail":"","action":"a","at":5,"id":"i"})",
                      R"({"id":"i","at":5,"action":"a","detail":"","actor":"x"})");
  // actor has no default, so leaving it out fails. The position is the closing brace, column 42.
  expect_round<Audit>(R"({"id":"i","at":5,"action":"a","detail":""})",
                      "missing field `actor` at line 1 column 42");
  // A null is not taken as an empty string; the string field refuses it.
  expect_round<Audit>(R"({"id":"i","at":5,"action":"a","detail":null,"actor":"x"})",
                      "invalid type: null, expected a string at line 1 column 43");

  // password_hash, last_login and provider are not in the input and come back with empty or zero
  // defaults in their declared places.
  expect_round<User>(
      R"({"id":"u","email":"e","name":"n","role":"admin","active":true,"created_at":1})",
      R"({"id":"u","email":"e","name":"n","role":"admin","password_hash":"",)"
      R"("active":true,"created_at":1,"last_login":0,"provider":""})");
  // Array input is positional. Six elements are refused, while the seven-element form below is
  // accepted and its last two User fields take defaults.
  expect_round<User>(R"(["u","e","n","admin","h",true])",
                     "invalid length 6, expected struct User with 9 elements at line 1 column 30");
  expect_round<User>(R"(["u","e","n","admin","h",true,1])",
                     R"({"id":"u","email":"e","name":"n","role":"admin","password_hash":"h",)"
                     R"("active":true,"created_at":1,"last_login":0,"provider":""})");

  // expires_at accepts an explicit null and revoked_at defaults to null, while last_used_at is
  // written as 0.
  expect_round<ApiToken>(
      R"({"id":"t","name":"n","prefix":"p","hash":"h","scopes":["read"],"created_at":1,"expires_at":null})",
      R"({"id":"t","name":"n","prefix":"p","hash":"h","scopes":["read"],"created_at":1,)"
      R"("last_used_at":0,"expires_at":null,"revoked_at":null})");
  // last_used_at is a plain integer, so an explicit null is refused even though leaving the key
  // out gives 0.
  expect_round<ApiToken>(
      R"({"id":"t","name":"n","prefix":"p","hash":"h","scopes":[],"created_at":1,"last_used_at":null})",
      "invalid type: null, expected i64 at line 1 column 91");
  // This eight-element array is refused as too short, even though the object form fills
  // revoked_at.
  expect_round<ApiToken>(R"(["t","n","p","h",[],1,0,null])",
                         "invalid length 8, expected struct ApiToken with 9 elements at line 1 "
                         "column 29");

  // The only change is unresolved_schedule, appended with false.
  expect_round<Host>(
      R"({"id":"h","connection_id":"c","name":"n","email":"e","zoom_user_id":"z","capacity":100,)"
      R"("color":"#2f5fd0","enabled":true,"health":"unknown","last_sync":0})",
      R"({"id":"h","connection_id":"c","name":"n","email":"e","zoom_user_id":"z","capacity":100,)"
      R"("color":"#2f5fd0","enabled":true,"health":"unknown","last_sync":0,"unresolved_schedule":false})");

  // webhook_secret, error, last_checked and users are inserted in their declared places, not at
  // the end.
  expect_round<ConnectionRecord>(
      R"({"id":"c","name":"n","account_id":"a","client_id":"ci","client_secret":"s","source":"ui",)"
      R"("status":"unknown","created_at":7})",
      R"({"id":"c","name":"n","account_id":"a","client_id":"ci","client_secret":"s",)"
      R"("webhook_secret":"","source":"ui","status":"unknown","error":"","last_checked":0,)"
      R"("users":0,"created_at":7})");

  // The free-form payload comes back with its keys sorted and with -0 written as -0.0, so payload
  // text is not kept byte for byte.
  expect_round<Operation>(
      R"({"id":"o","action":"sync","status":"queued","payload":{"b":[1.5,-0],"a":null},)"
      R"("created_at":1,"updated_at":1,"error":"","attempts":0,"next_at":1})",
      R"({"id":"o","action":"sync","status":"queued","payload":{"a":null,"b":[1.5,-0.0]},)"
      R"("created_at":1,"updated_at":1,"error":"","attempts":0,"next_at":1})");
  // A null payload is accepted, so the first field it reports missing is created_at.
  expect_round<Operation>(R"({"id":"o","action":"sync","status":"queued","payload":null})",
                          "missing field `created_at` at line 1 column 59");

  expect_round<Org>(
      R"({"name":"K","timezone":"WIB","work_start":"07:00","work_end":"18:00","work_days":[1,2]})",
      R"({"name":"K","timezone":"WIB","work_start":"07:00","work_end":"18:00","work_days":[1,2],)"
      R"("holidays":[],"enforce_hours":false})");
  // A holiday is read as a two-element array, so a one-element entry fails with the Holiday length
  // error.
  expect_round<Org>(
      R"({"name":"K","timezone":"WIB","work_start":"a","work_end":"b","work_days":[],)"
      R"("holidays":[["2026-01-01"]]})",
      "invalid length 1, expected struct Holiday with 2 elements at line 1 column 102");
  // Policy has no defaulted fields, so its text comes back unchanged.
  expect_round<Policy>(R"({"before_minutes":5,"after_minutes":5,"horizon_days":90})",
                       R"({"before_minutes":5,"after_minutes":5,"horizon_days":90})");

  // The port is a u16, so 65536 is refused at its position rather than wrapped.
  expect_round<Smtp>(
      R"({"enabled":false,"host":"","port":65536,"security":"","username":"","password":"",)"
      R"("from_email":"","from_name":""})",
      "invalid value: integer `65536`, expected u16 at line 1 column 39");
  // The microsoft provider needs client_secret, so the error points inside that nested object at
  // column 106.
  expect_round<SsoSettings>(R"({"google":{"enabled":false,"client_id":"","client_secret":""},)"
                            R"("microsoft":{"enabled":true,"client_id":"c"},"allowed_domains":[],)"
                            R"("auto_create":false,"default_role":"requester"})",
                            "missing field `client_secret` at line 1 column 106");
  // binary_sha256 is new in the output and sits between sha256 and error.
  expect_round<Status>(R"({"checked_at":1,"latest":"1.2","newer":true,"notes":"","release_url":"",)"
                       R"("download_url":"","sha256":"","error":""})",
                       R"({"checked_at":1,"latest":"1.2","newer":true,"notes":"","release_url":"",)"
                       R"("download_url":"","sha256":"","binary_sha256":"","error":""})");
  expect_round<Email>(
      R"(["e",["a@b"],"s","b"])",
      "invalid length 6, expected struct Email with 13 elements at line 1 column 21");
  // ics defaults to null while ics_method, secret and expires_at take empty or zero values.
  expect_round<Email>(
      R"({"id":"e","to":["a@b"],"subject":"s","body":"b","status":"queued","attempts":0,)"
      R"("next_at":0,"error":"","created_at":3})",
      R"({"id":"e","to":["a@b"],"subject":"s","body":"b","ics":null,"ics_method":"",)"
      R"("status":"queued","attempts":0,"next_at":0,"error":"","created_at":3,"secret":"",)"
      R"("expires_at":0})");
  // A subscription without problems is refused, so that field has no default.
  expect_round<Subscription>(
      R"({"id":"i","endpoint":"https://x","p256dh":"k","auth":"a",)"
      R"("prefs":{"soon_minutes":10,"live":true,"requests":true},"label":"l","created_at":1})",
      "missing field `problems` at line 1 column 112");
  expect_round<Link>(
      R"({"id":"l","user_id":"u","provider":"google","email":"e","refresh_token":"t",)"
      R"("scope":"all","created_at":1})",
      R"({"id":"l","user_id":"u","provider":"google","email":"e","refresh_token":"t",)"
      R"("scope":"all","host_ids":[],"created_at":1,"last_sync":0,"error":""})");
  // A participant may be read as a five-element array but is always written as an object with
  // named keys; actual_start and actual_end default to null.
  expect_round<Attendance>(
      R"({"meeting_id":"m","status":"ready","attempts":1,"next_at":0,"uuid":"u",)"
      R"("participants":[["Ani","a@b",1,2,3]],"unique":1,"total_minutes":3,"error":"","fetched_at":9})",
      R"({"meeting_id":"m","status":"ready","attempts":1,"next_at":0,"uuid":"u",)"
      R"("participants":[{"name":"Ani","email":"a@b","join":1,"leave":2,"minutes":3}],)"
      R"("unique":1,"total_minutes":3,"actual_start":null,"actual_end":null,"error":"",)"
      R"("fetched_at":9})");
}

TEST(RecordFamilies, DefaultsOfSettingsAndViews) {
  // The defaults must write out exactly like this, including port 587 and starttls.
  EXPECT_EQ(write_text(default_smtp()),
            R"({"enabled":false,"host":"","port":587,"security":"starttls","username":"",)"
            R"("password":"","from_email":"","from_name":"Tavro Meeting"})");
  EXPECT_EQ(default_sso_settings().microsoft.tenant, "organizations");
  EXPECT_EQ(write_text(default_org()),
            R"({"name":"Kantor","timezone":"WIB","work_start":"07:00","work_end":"18:00",)"
            R"("work_days":[1,2,3,4,5],"holidays":[],"enforce_hours":false})");

  ConnectionRecord c;
  c.client_id = "abcdefgh";
  c.webhook_secret = "sealed";
  // The view masks the client id and reports only whether a webhook secret exists, not the secret
  // itself.
  auto view = connection_view_to_value(connection_view(c));
  // The mask is four bullet characters followed by the last four characters of the id.
  EXPECT_EQ(view["client_id"], "\u2022\u2022\u2022\u2022efgh");
  EXPECT_EQ(view["has_webhook_secret"], true);
  // dump_json sorts keys, so account_id comes first in the view.
  EXPECT_EQ(dump_json(view).substr(0, 14), R"({"account_id":)");
  // Short or empty ids still get the four bullets, followed by whatever characters exist.
  EXPECT_EQ(mask_client_id(""), "\u2022\u2022\u2022\u2022");
  EXPECT_EQ(mask_client_id("ab"), "\u2022\u2022\u2022\u2022ab");

  // The host in this entry gives no colour, so decoding fills in the default host colour.
  auto entry = decode_connection_entry(nlohmann::json::parse(
      R"({"id":"c","account_id":"a","client_id":"b","client_secret":"s","hosts":[{"id":"h","name":"","email":"e","zoom_user_id":"z","capacity":5}]})"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->hosts.at(0).color, default_host_color());
  EXPECT_EQ(host_color_palette[7], "#8a5a3c");
}

TEST(SnapshotRows, ArraysOfArrays) {
  std::string out = "{";
  // Passing true marks the first field, so no comma is written before it; the later fields start
  // with one. The third member is JSON text kept as a string, with its quotes and line feed
  // escaped.
  write_text_triples_field(out, "items", {{"meeting", "m1", "{\"a\":\"x\ny\"}"}}, true);
  write_reservation_rows_field(out, {{"r", "m", "h", 1, 2}});
  write_text_triples_field(out, "idempotency", {});
  out += "}";
  EXPECT_EQ(out,
            R"({"items":[["meeting","m1","{\"a\":\"x\ny\"}"]],"reservations":[["r","m","h",1,2]],)"
            R"("idempotency":[]})");
  // Parsing the result back gives the original embedded text, line feed included.
  auto back = parse_json(out);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["items"][0][2], "{\"a\":\"x\ny\"}");
}

}  // namespace
}  // namespace tavro::test
