#include "worker/change_table_trim.hpp"

#include "core/log.hpp"
#include "store/item_changes.hpp"

namespace tavro {

namespace {

constexpr std::string_view kTarget = "tavro_meeting::worker";

}  // namespace

Result<void> ChangeTableTrim::operator()(const AppState& state) {
  auto trimmed = trim_item_changes(*state.pool);
  if (!trimmed) return trimmed.error();
  if (trimmed->held) {
    if (held_by_ != trimmed->held->transaction) {
      held_by_ = trimmed->held->transaction;
      log_event(LogLevel::warn, kTarget,
                "item change trim waits: another session holds the change table's note",
                {{"held_by", trimmed->held->holder}});
    }
    return ok();
  }
  if (held_by_) {
    held_by_.reset();
    log_event(LogLevel::info, kTarget, "item change trim goes on: the change table's note is free");
  }
  return ok();
}

}  // namespace tavro
