#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"

namespace tavro {

struct Holiday {
  std::string date;  // "%Y-%m-%d"
  std::string name;

  friend bool operator==(const Holiday&, const Holiday&) = default;
};

// The organisation profile (kind `setting`, id `org`).
struct Org {
  std::string name;
  std::string timezone;    // WIB, WITA, WIT
  std::string work_start;  // "%H:%M"
  std::string work_end;
  std::vector<std::uint8_t> work_days;  // 1 Monday .. 7 Sunday
  std::vector<Holiday> holidays;
  bool enforce_hours = false;

  friend bool operator==(const Org&, const Org&) = default;
};

// The booking policy (kind `policy`, id `default`).
struct Policy {
  std::int64_t before_minutes = 0;
  std::int64_t after_minutes = 0;
  std::int64_t horizon_days = 0;

  friend bool operator==(const Policy&, const Policy&) = default;
};

Org default_org();

JsonResult<Org> decode_org(std::string_view text);
nlohmann::json org_to_value(const Org& org);
nlohmann::json policy_to_value(const Policy& policy);
std::string write_holidays(const std::vector<Holiday>& holidays);
// The `holidays` member of an update body, read from its JSON value.
JsonResult<std::vector<Holiday>> decode_holidays(const nlohmann::json& value);
// Appends `"holidays":[...]` to an object being written; a comma first unless `first`.
void write_holidays_field(std::string& out, const std::vector<Holiday>& holidays,
                          bool first = false);
// True at the first holiday whose date is no calendar day "%Y-%m-%d", whose name is blank, or
// whose name is 101 bytes or longer.
bool holidays_have_invalid_entry(const std::vector<Holiday>& holidays);

}  // namespace tavro
