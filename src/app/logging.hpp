#pragma once

#include <optional>

#include "core/log_filter.hpp"

namespace tavro {

// The variable whose directives replace the default log filter.
inline constexpr const char* kLogFilterVariable = "SPDLOG_LEVEL";

// The parsed filter variable: nullopt when it is unset, not valid UTF-8 or does not parse.
std::optional<LogFilter> read_log_filter_variable();

// A parsed filter unchanged; on any failure the default filter, without a word about it.
LogFilter build_log_filter(std::optional<LogFilter> parsed);

// The one colour decision of logging and the console: standard output is a terminal and NO_COLOR
// is absent (any value, even empty, turns colours off).
bool console_colors_enabled();

// Installs the log sink on standard output with the filter and colour decision above.
void start_logging();

}  // namespace tavro
