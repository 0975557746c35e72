/*
 * Runs update_org and get_org_settings against the office fixture's pool. A saved profile comes
 * back normalised, and the same value is read back afterwards. Each malformed field yields its own
 * Indonesian message, checked one edit at a time from default_org. A stored record that does not
 * parse makes the read fail with a format message instead of giving a default.
 */
#include <gtest/gtest.h>

#include "core/zone_time.hpp"
#include "org/org_settings.hpp"
#include "records/org.hpp"
#include "store/items.hpp"
#include "support/office_fixture.hpp"

namespace tavro::test {
namespace {

class OrgSettings : public OfficeFixture {};

TEST_F(OrgSettings, OrganisationProfileIsNormalisedAndChecked) {
  EXPECT_EQ(get_org_settings(pool())->name, "Kantor");
  Org org = default_org();
  org.name = "  Dinas Kominfo  ";
  org.work_days = {5, 1, 1, 3};
  // The holidays are out of order and 2026-12-25 appears twice. Saving keeps two entries sorted by
  // date, and the first name, Natal, wins over Dobel.
  org.holidays = {{"2026-12-25", "Natal"}, {"2026-01-01", "Tahun Baru"}, {"2026-12-25", "Dobel"}};
  auto saved = update_org(pool(), org, "Admin");
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(saved->name, "Dinas Kominfo");
  EXPECT_EQ(saved->work_days, (std::vector<std::uint8_t>{1, 3, 5}));
  ASSERT_EQ(saved->holidays.size(), 2u);
  EXPECT_EQ(saved->holidays[1].name, "Natal");
  // The stored value equals the returned one, so the normalisation is saved as well as shown in
  // the reply.
  EXPECT_EQ(*get_org_settings(pool()), *saved);

  // Starts from default_org, applies one edit and returns the refusal message, or an empty string
  // when the update is accepted.
  const auto refusal = [&](const std::function<void(Org&)>& edit) {
    Org o = default_org();
    edit(o);
    auto r = update_org(pool(), o, "Admin");
    return r ? std::string() : r.error().message;
  };
  const std::string hours = "Jam kerja tidak valid; jam selesai harus setelah jam mulai";
  EXPECT_EQ(refusal([](Org& o) {
              // Both the name and the timezone are bad here, yet the name message is returned, so
              // the name is checked first.
              o.name = " ";
              o.timezone = "x";
            }),
            "Nama organisasi wajib diisi (maks. 120 karakter)");
  std::string long_name;
  // é takes two bytes in UTF-8, so 120 of them make 240 bytes. That is accepted and 121 characters
  // are refused, so the limit counts characters, not bytes.
  for (int i = 0; i < 120; ++i) long_name += "\u00e9";
  EXPECT_EQ(refusal([&](Org& o) { o.name = long_name; }), "");
  EXPECT_EQ(refusal([&](Org& o) { o.name = long_name + "e"; }),
            "Nama organisasi wajib diisi (maks. 120 karakter)");
  EXPECT_EQ(refusal([](Org& o) { o.timezone = "wib"; }), "Zona waktu harus WIB, WITA, atau WIT");
  // An end equal to the start is refused, so the end must be strictly later.
  EXPECT_EQ(refusal([](Org& o) { o.work_end = o.work_start; }), hours);
  EXPECT_EQ(refusal([](Org& o) { o.work_start = "7:00"; }), hours);
  EXPECT_EQ(refusal([](Org& o) { o.work_start = "24:00"; }), hours);
  EXPECT_EQ(refusal([](Org& o) { o.work_start = " 7:00"; }), "");
  EXPECT_EQ(refusal([](Org& o) { o.work_days = {}; }), "Pilih minimal satu hari kerja");
  // Day 0 is refused, and one bad entry refuses the whole list even though 1 is present.
  EXPECT_EQ(refusal([](Org& o) { o.work_days = {0, 1}; }), "Pilih minimal satu hari kerja");
  const std::string holidays = "Daftar hari libur tidak valid (tanggal YYYY-MM-DD dan nama wajib)";
  // 2026-02-30 matches the pattern but is not a real date, and it is refused.
  EXPECT_EQ(refusal([](Org& o) { o.holidays = {{"2026-02-30", "x"}}; }), holidays);
  EXPECT_EQ(refusal([](Org& o) { o.holidays = {{"2026-02-03", "  "}}; }), holidays);
  EXPECT_EQ(refusal([](Org& o) {
              o.holidays = {{"2026-02-03", std::string(101, 'n')}};
            }),
            holidays);
  // A 100-character name is accepted, while 101 characters or a blank name are refused.
  EXPECT_EQ(refusal([](Org& o) { o.holidays = {{"2026-02-03", std::string(100, 'n')}}; }), "");

  // Raw JSON holding only a name is written straight to the setting/org item, bypassing
  // update_org's checks.
  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(put_item_text(*tx, "setting", "org", "{\"name\":\"x\"}").has_value());
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(get_org_settings(pool()).error().message, "Format data tidak valid");
}

// The 400 holidays are counted after repeated dates are dropped.
TEST_F(OrgSettings, OrganisationHolidayLimitCountsDistinctDates) {
  Org org = default_org();
  for (int i = 0; i < 400; ++i) {
    org.holidays.push_back({format_local_date("WIB", kStart + i * 86400), "Libur"});
  }
  // A copy of the first entry makes 401 entries but only 400 distinct dates, and this is accepted.
  org.holidays.push_back(org.holidays.front());
  auto saved = update_org(pool(), org, "Admin");
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(saved->holidays.size(), 400u);
  // Replacing that copy with a 401st distinct date pushes the count over 400, and the save is
  // refused.
  org.holidays.back() = {format_local_date("WIB", kStart + 400 * 86400), "Libur"};
  EXPECT_EQ(update_org(pool(), org, "Admin").error().message,
            "Daftar hari libur tidak valid (tanggal YYYY-MM-DD dan nama wajib)");
}

}  // namespace
}  // namespace tavro::test
