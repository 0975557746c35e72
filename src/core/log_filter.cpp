/*
 * Parses and applies log filter directives. parse_log_filter splits the text at commas into
 * LogDirective entries, checking level words and target characters. LogFilter::enabled picks the
 * longest directive target that covers an event's target, then compares levels by their enum
 * order. default_log_filter returns a fixed set of three directives.
 */
#include "core/log_filter.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tavro {
namespace {

// A directive target covers a target equal to it or one that continues with "::". So "a" covers
// "a" and "a::b" but not "ab" or "a:b", and the empty target covers all.
bool covers(std::string_view directive_target, std::string_view target) {
  if (directive_target.empty()) return true;
  if (!target.starts_with(directive_target)) return false;
  return target.size() == directive_target.size() ||
         target.substr(directive_target.size()).starts_with("::");
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// False when `word` is no level word; `out` stays empty for "off".
bool parse_level(std::string_view word, std::optional<LogLevel>& out) {
  static constexpr std::array<std::pair<std::string_view, LogLevel>, 5> kLevels{{
      {"error", LogLevel::error},
      {"warn", LogLevel::warn},
      {"info", LogLevel::info},
      {"debug", LogLevel::debug},
      {"trace", LogLevel::trace},
  }};
  for (const auto& [name, level] : kLevels) {
    if (equals_ignoring_ascii_case(word, name)) {
      out = level;
      return true;
    }
  }
  // The level is reset before the "off" test, so both a false return and "off" leave no level;
  // callers reject the text on false.
  out.reset();
  return equals_ignoring_ascii_case(word, "off");
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  // Only ASCII letters, digits and "_", ":", "-", "." are allowed. An empty target, as in "=info",
  // fails.
  return std::ranges::all_of(t, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
  });
}

}  // namespace

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
  const LogDirective* best = nullptr;
  for (const auto& d : directives) {
    if (!covers(d.target, target)) continue;
    // Later directives of equal specificity replace earlier ones, as a later option would.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  if (best == nullptr || !best->max_level) return false;
  // The enum runs from error (0) to trace (4), so an event passes when it is at least as severe as
  // the limit. With "tavro_meeting=info", debug (3) on "tavro_meeting::worker" fails and warn (1)
  // passes.
  return static_cast<int>(level) <= static_cast<int>(*best->max_level);
}

std::optional<LogFilter> parse_log_filter(std::string_view text) {
  LogFilter filter;
  while (true) {
    auto comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    // Empty pieces, as in "info,,a=off" or after a trailing comma, add nothing; that text gives
    // two directives.
    if (!piece.empty()) {
      auto eq = piece.find('=');
      if (eq == std::string_view::npos) {
        std::optional<LogLevel> level;
        if (!parse_level(piece, level)) return std::nullopt;
        filter.directives.push_back({"", level});
      } else {
        std::string_view target = piece.substr(0, eq);
        std::optional<LogLevel> level;
        if (!parse_level(piece.substr(eq + 1), level) || !valid_target(target)) return std::nullopt;
        filter.directives.push_back({std::string(target), level});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return filter;
}

LogFilter default_log_filter() {
  return LogFilter{{
      {"draventhorpe", LogLevel::info},
      {"tavro_meeting", LogLevel::info},
      {std::string(kRequestLogTarget), LogLevel::warn},
  }};
}

}  // namespace tavro
