#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavro {

// Structured log events: a level, a target (the module path, "tavro_meeting::worker"), a message
// and named fields. Every module emits through log_event; the program installs the sink and the
// filter once at start (app/logging). Before that, events go nowhere.
enum class LogLevel { error, warn, info, debug, trace };

// Target of the HTTP request-logging layer. It stands outside "tavro_meeting" on purpose, so that
// a directive for the program's own targets does not also switch on one line per request.
inline constexpr std::string_view kRequestLogTarget = "http_request";

struct LogField {
  std::string_view name;
  std::string value;
};

bool log_enabled(LogLevel level, std::string_view target);

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

// Whether the installed log has not yet met `key` at `version`, remembering it: for a line that
// is written once for each state of a thing (a damaged record, while its body stays as it is)
// rather than at every request that meets it. Always true with no log installed.
bool log_first_time(std::string_view key, std::string_view version);

// Writes `text` to standard output in one piece under the lock the log sink uses, so log lines
// from other threads land before or after it, never inside it.
void write_stdout_locked(std::string_view text);

}  // namespace tavro
