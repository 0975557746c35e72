#include "core/log.hpp"

namespace tavro {

// Placeholder sink until the logging installer lands: drops every event.
bool log_enabled(LogLevel, std::string_view) { return false; }

void log_event(LogLevel, std::string_view, std::string_view, std::initializer_list<LogField>) {}

}  // namespace tavro
