/*
 * Tests the holiday list reader, writer and checker, the connections file reader, and the view
 * builders. These builders turn stored records into API values: they drop secret fields and add
 * derived keys such as status, has_password and has_secret.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/connection.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/org.hpp"
#include "records/settings.hpp"
#include "records/user.hpp"

namespace tavro::test {
namespace {

TEST(Holidays, ReadersWriterAndValidity) {
  // Both the object form and the two-element array form are read. The unknown key x is dropped.
  auto list = decode_holidays(nlohmann::json::parse(
      R"([{"date":"2026-01-01","name":"Tahun Baru","x":[1]},["2026-03-20","Nyepi"]])"));
  ASSERT_TRUE(list);
  std::string out = "{";
  write_holidays_field(out, *list, true);
  EXPECT_EQ(out, R"({"holidays":[{"date":"2026-01-01","name":"Tahun Baru"},)"
                 R"({"date":"2026-03-20","name":"Nyepi"}])");
  // Errors from parsed values carry no position suffix.
  EXPECT_EQ(decode_holidays(nlohmann::json::parse(R"([["2026-01-01"]])")).error().text(),
            "invalid length 1, expected struct Holiday with 2 elements");
  EXPECT_EQ(decode_holidays(nlohmann::json(nullptr)).error().text(),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(decode_holidays(nlohmann::json::parse(R"([{"name":"x"}])")).error().text(),
            "missing field `date`");

  auto invalid = [](std::string date, std::string name) {
    return holidays_have_invalid_entry({Holiday{std::move(date), std::move(name)}});
  };
  // An empty list counts as valid.
  EXPECT_FALSE(holidays_have_invalid_entry({}));
  // The date check covers the YYYY-MM-DD layout, leap years and month lengths. Names must not be
  // blank and are capped at 100.
  EXPECT_FALSE(invalid("2024-02-29", "Kabisat"));
  EXPECT_TRUE(invalid("2023-02-29", "Bukan kabisat"));
  EXPECT_TRUE(invalid("30-02-2024", "Hari"));
  EXPECT_TRUE(invalid("2024-02-30", "Hari"));
  EXPECT_TRUE(invalid("2024-01-01", "   "));
  EXPECT_FALSE(invalid("2024-01-01", std::string(100, 'a')));
  EXPECT_TRUE(invalid("2024-01-01", std::string(101, 'a')));
  std::string wide;
  for (int i = 0; i < 34; ++i) wide += "\u20ac";  // three bytes each: 102 bytes
  // Thirty-four characters are refused here, so the 100 limit counts bytes, not characters.
  EXPECT_TRUE(invalid("2024-01-01", wide));
}

TEST(Views, HideSecretsAndAddDerivedKeys) {
  // Positional ApiToken fields; the view below shows that the fourth, the hash, is left out while
  // status is added.
  ApiToken t{"t", "n", "tvr_abcdef", "secret-hash", {"read"}, 1, 0, 100, std::nullopt};
  EXPECT_EQ(dump_json(api_token_view(t, 99)),
            R"({"created_at":1,"expires_at":100,"id":"t","last_used_at":0,"name":"n",)"
            R"("prefix":"tvr_abcdef","revoked_at":null,"scopes":["read"],"status":"active"})");
  // Expiry counts at the instant itself: expires_at 100 at now 100 is expired, while 99 was still
  // active.
  EXPECT_EQ(word_text(api_token_status(t, 100)), "expired");
  t.revoked_at = 5;
  // A set revoked_at reports revoked even when now is earlier than it.
  EXPECT_EQ(word_text(api_token_status(t, 0)), "revoked");

  Smtp smtp = default_smtp();
  smtp.password = "sealed";
  auto sv = smtp_view(smtp);
  EXPECT_FALSE(sv.contains("password"));
  EXPECT_EQ(sv["has_password"], true);
  auto pv = sso_provider_view(default_sso_settings().microsoft);
  EXPECT_EQ(dump_json(pv),
            R"({"client_id":"","enabled":false,"has_secret":false,"tenant":"organizations"})");

  Meeting m;
  m.id = "m";
  // The public view drops the session and event fields, and shows host_name as null when no host
  // is given.
  auto pub = public_meeting_value(m, std::nullopt);
  EXPECT_FALSE(pub.contains("session_uuid"));
  EXPECT_FALSE(pub.contains("event_at"));
  EXPECT_TRUE(pub["host_name"].is_null());

  Host h;
  h.id = "h";
  // The list dump sorts keys, so capacity comes first, followed by color.
  EXPECT_EQ(dump_json(host_list_to_value({h})).substr(0, 25), R"([{"capacity":0,"color":"")");
}

TEST(ConnectionsFile, TopLevelArrayOnly) {
  // Surrounding whitespace is allowed, but the top level must be an array.
  EXPECT_TRUE(decode_connections_file(" [] "));
  EXPECT_EQ(decode_connections_file("{}").error().text(),
            "invalid type: map, expected a sequence at line 1 column 0");
  // Column 76 falls just after the null for hosts.
  EXPECT_EQ(decode_connections_file(
                R"([{"id":"c","account_id":"a","client_id":"b","client_secret":"s","hosts":null}])")
                .error()
                .text(),
            "invalid type: null, expected a sequence at line 1 column 76");
}

}  // namespace
}  // namespace tavro::test
