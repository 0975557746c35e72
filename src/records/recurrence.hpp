#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/status_words.hpp"

namespace tavro {

// The repeat rule of a meeting series; only data: `expand_recurrence` checks its values.
struct Recurrence {
  Word<RecurrenceKind> kind;
  std::int64_t interval = 1;
  std::vector<std::uint8_t> weekdays;  // 1 Monday .. 7 Sunday
  std::optional<std::int64_t> count;
  std::optional<std::string> until;  // "%Y-%m-%d" in the organisation's time zone

  friend bool operator==(const Recurrence&, const Recurrence&) = default;
};

JsonResult<Recurrence> decode_recurrence(const nlohmann::json& value);
// null for no rule, else the object of the five members.
nlohmann::json recurrence_to_value(const std::optional<Recurrence>& rule);
// Appends `"recurrence":` and the rule (or null) to an object being written; a comma first
// when `first` is false.
void write_recurrence_field(std::string& out, const std::optional<Recurrence>& rule,
                            bool first = false);
inline void write_recurrence_answer_field(std::string& out, const std::optional<Recurrence>& rule,
                                          bool first = false) {
  write_recurrence_field(out, rule, first);
}

}  // namespace tavro
