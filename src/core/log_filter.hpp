#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.hpp"

namespace tavro {

// One filter directive: events of `target` and of every target below it ("a::b" is below "a")
// at `max_level` or more severe. An empty target covers every target; `off` silences.
struct LogDirective {
  std::string target;
  std::optional<LogLevel> max_level;  // nullopt: off

  friend bool operator==(const LogDirective&, const LogDirective&) = default;
};

struct LogFilter {
  std::vector<LogDirective> directives;

  // The most specific directive covering the target decides; no directive, no event.
  bool enabled(LogLevel level, std::string_view target) const;

  friend bool operator==(const LogFilter&, const LogFilter&) = default;
};

// Parses filter directives: comma-separated "target=level" or a bare level; empty pieces are
// skipped, so an empty text gives a filter without directives. Levels: error, warn, info, debug,
// trace, off (any letter case). One malformed piece makes the whole text fail (nullopt).
std::optional<LogFilter> parse_log_filter(std::string_view text);

// The program's own targets at info, the request-logging target at warn.
LogFilter default_log_filter();

}  // namespace tavro
