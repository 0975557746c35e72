/*
 * Field tables for holidays, the organisation profile and the booking policy, plus the default
 * profile and a check that each holiday is a real calendar day with a usable name. read_number and
 * is_calendar_date parse the date text by hand. The explicit instantiations at the end emit
 * read_text, read_value and write_text for vectors of Holiday in this file.
 */
#include "records/org.hpp"

#include "core/unicode.hpp"
#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Holiday> {
  using T = Holiday;
  static constexpr std::string_view name = "Holiday";
  static constexpr auto fields = std::tuple{req("date", &T::date), req("name", &T::name)};
};

template <>
struct Record<Org> {
  using T = Org;
  static constexpr std::string_view name = "Org";
  static constexpr auto fields = std::tuple{
      req("name", &T::name),
      req("timezone", &T::timezone),
      req("work_start", &T::work_start),
      req("work_end", &T::work_end),
      req("work_days", &T::work_days),
      dflt("holidays", &T::holidays),
      dflt("enforce_hours", &T::enforce_hours),
  };
};

template <>
struct Record<Policy> {
  using T = Policy;
  static constexpr std::string_view name = "Policy";
  static constexpr auto fields = std::tuple{
      req("before_minutes", &T::before_minutes),
      req("after_minutes", &T::after_minutes),
      req("horizon_days", &T::horizon_days),
  };
};

// The default profile is "Kantor" in WIB, working 07:00–18:00 Monday to Friday, with no holidays
// and hours not enforced.
Org default_org() { return Org{"Kantor", "WIB", "07:00", "18:00", {1, 2, 3, 4, 5}, {}, false}; }

JsonResult<Org> decode_org(std::string_view text) { return read_text<Org>(text); }
nlohmann::json org_to_value(const Org& org) { return to_value(org); }
nlohmann::json policy_to_value(const Policy& policy) { return to_value(policy); }
std::string write_holidays(const std::vector<Holiday>& holidays) { return write_text(holidays); }

JsonResult<std::vector<Holiday>> decode_holidays(const nlohmann::json& value) {
  return read_value<std::vector<Holiday>>(value);
}

void write_holidays_field(std::string& out, const std::vector<Holiday>& holidays, bool first) {
  if (!first) out += ',';
  out += "\"holidays\":";
  Codec<std::vector<Holiday>>::write(out, holidays);
}

namespace {

// Takes up to max_digits leading digits and fails when fewer than min_digits were found. It stops
// at max_digits without error, leaving what follows for the caller: "2024-" read as (4,4) gives
// 2024 and leaves "-".
bool read_number(std::string_view& s, std::size_t min_digits, std::size_t max_digits, int& out) {
  std::size_t n = 0;
  out = 0;
  while (n < s.size() && n < max_digits && s[n] >= '0' && s[n] <= '9') {
    out = out * 10 + (s[n] - '0');
    ++n;
  }
  if (n < min_digits) return false;
  s.remove_prefix(n);
  return true;
}

bool is_calendar_date(std::string_view s) {
  int y = 0, m = 0, d = 0;
  // The year must have exactly four digits, while month and day take one or two, so "2024-3-5"
  // passes just as "2024-03-05" does.
  if (!read_number(s, 4, 4, y) || s.empty() || s[0] != '-') return false;
  s.remove_prefix(1);
  if (!read_number(s, 1, 2, m) || s.empty() || s[0] != '-') return false;
  s.remove_prefix(1);
  if (!read_number(s, 1, 2, d) || !s.empty()) return false;
  // This refuses month 0 or 13 and day 0; the upper day bound comes below.
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year and 1900 is not, so "1900-02-29" fails against a limit of
  // 28.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int limit = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= limit;
}

}  // namespace

bool holidays_have_invalid_entry(const std::vector<Holiday>& holidays) {
  for (const auto& h : holidays) {
    // The 101 limit counts bytes with size(), not characters.
    if (!is_calendar_date(h.date) || is_blank(h.name) || h.name.size() >= 101) return true;
  }
  return false;
}

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Holiday)
TAVRO_RECORD_CODEC(tavro::Org)
TAVRO_RECORD_CODEC(tavro::Policy)
template tavro::JsonResult<std::vector<tavro::Holiday>>
    tavro::read_text<std::vector<tavro::Holiday>>(std::string_view);
template tavro::JsonResult<std::vector<tavro::Holiday>>
tavro::read_value<std::vector<tavro::Holiday>>(const nlohmann::json&);
template std::string tavro::write_text<std::vector<tavro::Holiday>>(
    const std::vector<tavro::Holiday>&);
