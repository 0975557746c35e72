#include "bootstrap/unreadable_records.hpp"

#include "core/log.hpp"

namespace tavro {

void UnreadableRecords::report(std::string_view kind, const ItemText& row, const ApiError& error) {
  const Sha256Digest digest = sha256(row.body);
  {
    std::lock_guard lock(mutex_);
    auto [at, added] = reported_.try_emplace({std::string(kind), row.id}, digest);
    if (!added) {
      if (at->second == digest) return;
      at->second = digest;
    }
  }
  log_event(LogLevel::warn, "tavro_meeting::bootstrap",
            "unreadable record left out of the document",
            {{"kind", std::string(kind)},
             {"id", row.id},
             {"error", error.cause.empty() ? error.message : error.cause.text}});
}

}  // namespace tavro
