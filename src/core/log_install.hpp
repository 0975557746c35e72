#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/sinks/sink.h>

#include "core/log.hpp"
#include "core/log_filter.hpp"

namespace tavro {

// Installs the process-wide log sink: from here on log_event writes lines of the form
// "HH:MM:SS LEVEL message name=value ..." (local time, no target) through `sink`, which defaults
// to standard output. Colours paint the time dim and the level word in its colour. Meant to run
// once at start; a later call replaces the sink (tests do that).
void install_logging(LogFilter filter, bool colors,
                     std::shared_ptr<spdlog::sinks::sink> sink = nullptr);

// Drops the installed sink: events go nowhere again.
void uninstall_logging();

// The part of a log line after the time: level word, message and fields, without a line end.
std::string format_log_body(LogLevel level, std::string_view message,
                            std::initializer_list<LogField> fields, bool colors);

}  // namespace tavro
