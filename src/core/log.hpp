#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavro {

// Structured log events: a level, a target (the module path, "tavro_meeting::worker"), a message
// and named fields. Every module emits through log_event; the program installs the sink and the
// filter once at start (app/logging). Before that, events go nowhere.
enum class LogLevel { error, warn, info, debug, trace };

struct LogField {
  std::string_view name;
  std::string value;
};

bool log_enabled(LogLevel level, std::string_view target);

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

}  // namespace tavro
