/*
 * Runs the trim of the item change table once per worker pass, and turns a lasting hold into two
 * log lines: one when it first appears, one when it ends.
 */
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
    const ChangeTableHold& hold = *trimmed->held;
    // The key joins the kind of hold with its key, so a different hold, or the same key on the
    // other kind, is logged again.
    const std::string key = (hold.on == ChangeTableHold::On::note ? "note " : "lock ") + hold.key;
    if (held_by_ != key) {
      held_by_ = key;
      log_event(LogLevel::warn, kTarget,
                hold.on == ChangeTableHold::On::note
                    ? "item change trim waits: another session holds the change table's note"
                    : "item change trim waits: another session holds a lock on the change table",
                {{"held_by", hold.holder}});
    }
    // A held table counts as success for the job; the trim waits for a later pass.
    return ok();
  }
  if (held_by_) {
    held_by_.reset();
    log_event(LogLevel::info, kTarget, "item change trim goes on: the change table is free");
  }
  return ok();
}

}  // namespace tavro
