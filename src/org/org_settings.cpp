/*
 * Reads, checks and stores the organisation profile kept as item "org", falling back to
 * default_org() only when the item is not found. update_org normalises the submission first, then
 * validates each field. Only after every check passes does it open a write transaction holding the
 * save and an audit entry.
 */
#include "org/org_settings.hpp"

#include <algorithm>

#include "core/iso_date.hpp"
#include "core/unicode.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"

namespace tavro {

namespace {

constexpr std::string_view kId = "org";

// Adds a five-byte length to parse_hhmm_time, which alone would take "9:05"; "09:05" passes.
bool valid_work_time(std::string_view text) { return text.size() == 5 && parse_hhmm_time(text); }

template <class Source>
Result<Org> read_org(Source& source) {
  auto org = get_item<Org>(source, kId);
  if (!org && is_not_found(org.error())) return default_org();
  return org;
}

}  // namespace

Result<Org> get_org_settings(Pool& pool) { return read_org(pool); }

Result<Org> get_org_settings_tx(WriteTx& tx) { return read_org(tx); }

Result<void> save_org_settings(WriteTx& tx, const Org& org) { return put_item(tx, kId, org); }

std::optional<TimeOfDay> parse_hhmm_time(std::string_view text) {
  std::size_t pos = 0;
  // Skips leading ASCII white space, then reads at most two digits: from "123" it reads 12 and
  // leaves pos on "3". No digit, or a value over max, fails.
  const auto number = [&](unsigned max) -> std::optional<unsigned> {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' ||
                                 text[pos] == '\r' || text[pos] == '\f' || text[pos] == '\v')) {
      ++pos;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && digits < 2 && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || value > max) return std::nullopt;
    return value;
  };
  auto hour = number(23);
  // Nothing may follow the minute, since pos must reach the end: "7:30" gives {7, 30}, "24:00"
  // fails on the hour, and "07:30 " fails.
  if (!hour || pos >= text.size() || text[pos] != ':') return std::nullopt;
  ++pos;
  auto minute = number(59);
  if (!minute || pos != text.size()) return std::nullopt;
  return TimeOfDay{*hour, *minute};
}

Result<Org> update_org(Pool& pool, Org org, std::string_view actor) {
  org.name = std::string(trim_white_space(org.name));
  // std::unique only drops adjacent repeats, so sorting comes first: {3, 1, 3} becomes {1, 3}.
  std::sort(org.work_days.begin(), org.work_days.end());
  org.work_days.erase(std::unique(org.work_days.begin(), org.work_days.end()), org.work_days.end());
  // The stable sort keeps submission order within a date, so unique keeps the first holiday
  // submitted for each date.
  std::stable_sort(org.holidays.begin(), org.holidays.end(),
                   [](const auto& a, const auto& b) { return a.date < b.date; });
  org.holidays.erase(std::unique(org.holidays.begin(), org.holidays.end(),
                                 [](const auto& a, const auto& b) { return a.date == b.date; }),
                     org.holidays.end());

  if (org.name.empty() || char_count(org.name) > 120) {
    return bad_input_error("Nama organisasi wajib diisi (maks. 120 karakter)");
  }
  if (org.timezone != "WIB" && org.timezone != "WITA" && org.timezone != "WIT") {
    return bad_input_error("Zona waktu harus WIB, WITA, atau WIT");
  }
  // Both times are five-byte texts here and are compared as text, e.g. "08:00" < "17:00".
  if (!valid_work_time(org.work_start) || !valid_work_time(org.work_end) ||
      !(org.work_start < org.work_end)) {
    return bad_input_error("Jam kerja tidak valid; jam selesai harus setelah jam mulai");
  }
  if (org.work_days.empty() || std::any_of(org.work_days.begin(), org.work_days.end(),
                                           [](std::uint8_t d) { return d < 1 || d > 7; })) {
    return bad_input_error("Pilih minimal satu hari kerja");
  }
  if (org.holidays.size() > 400 ||
      std::any_of(org.holidays.begin(), org.holidays.end(), [](const auto& h) {
        // The holiday-name limit counts bytes, while the organisation name above is measured with
        // char_count.
        return !parse_iso_date(h.date) || trim_white_space(h.name).empty() || h.name.size() >= 101;
      })) {
    return bad_input_error("Daftar hari libur tidak valid (tanggal YYYY-MM-DD dan nama wajib)");
  }
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  if (auto r = save_org_settings(*tx, org); !r) return r.error();
  if (auto r = insert_audit_entry(*tx, "Profil organisasi diubah", org.name, actor); !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return org;
}

}  // namespace tavro
