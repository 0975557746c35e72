/*
 * Builds the log filter from SPDLOG_LEVEL, falling back to the default filter, and installs the
 * log sink once with that filter and the colour decision.
 */
#include "app/logging.hpp"

#include "core/env.hpp"
#include "core/log_install.hpp"
#include "platform/terminal.hpp"

namespace tavro {

std::optional<LogFilter> read_log_filter_variable() {
  auto value = env_set(kLogFilterVariable);
  if (!value) return std::nullopt;
  return parse_log_filter(*value);
}

LogFilter build_log_filter(std::optional<LogFilter> parsed) {
  if (parsed) return std::move(*parsed);
  return default_log_filter();
}

// The checks run cheapest first; escape sequences are only switched on once standard output is a
// terminal and NO_COLOR is absent.
bool console_colors_enabled() {
  if (!stdout_is_terminal()) return false;
  if (env_present("NO_COLOR")) return false;
  return enable_escape_sequences();
}

void start_logging() {
  install_logging(build_log_filter(read_log_filter_variable()), console_colors_enabled());
}

}  // namespace tavro
