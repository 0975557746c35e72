/*
 * Declares a series occurrence, a plain-valued repeat rule and a template that copies any
 * recurrence record's members into a RecurrenceRule before calling expand_recurrence_rule. The
 * rule borrows rather than owns: its weekdays span and until view point into the record, which
 * stays alive for the whole call because the template takes it by reference.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api_error.hpp"
#include "core/civil_date.hpp"
#include "records/status_words.hpp"

namespace tavro {

// One meeting time of a series: Unix seconds.
struct Occurrence {
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  // Defaulted equality compares both times.
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// The repeat rule as plain values.
struct RecurrenceRule {
  Word<RecurrenceKind> kind;
  // The accepted range, 1–12, is checked by expand_recurrence_rule, not here.
  std::int64_t interval = 1;
  // A view into the caller's storage; the bytes must outlive the rule.
  std::span<const std::uint8_t> weekdays;
  // Both ends are optional here; expand_recurrence_rule requires exactly one of count or until.
  std::optional<std::int64_t> count;
  std::optional<std::string_view> until;
};

Result<std::vector<Occurrence>> expand_recurrence_rule(const RecurrenceRule& rule,
                                                       std::int64_t start_at, std::int64_t end_at,
                                                       std::string_view zone_label);

// Any recurrence record with kind, interval, weekdays, count and until members.
template <class RecurrenceT>
Result<std::vector<Occurrence>> expand_recurrence(const RecurrenceT& recurrence,
                                                  std::int64_t start_at, std::int64_t end_at,
                                                  std::string_view zone_label) {
  RecurrenceRule rule;
  rule.kind = Word<RecurrenceKind>(recurrence.kind);
  rule.interval = recurrence.interval;
  // The record's weekdays must be contiguous uint8_t storage for this span to form.
  rule.weekdays = std::span<const std::uint8_t>(recurrence.weekdays);
  // The record's count, of whatever integer type, is widened to int64 before the range check.
  if (recurrence.count) rule.count = static_cast<std::int64_t>(*recurrence.count);
  if (recurrence.until) rule.until = std::string_view(*recurrence.until);
  return expand_recurrence_rule(rule, start_at, end_at, zone_label);
}

}  // namespace tavro
