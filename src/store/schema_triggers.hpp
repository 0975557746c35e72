#pragma once

#include <string_view>

#include "store/db.hpp"
#include "store/pool.hpp"

namespace tavro {

// The triggers that keep the day table of reservations in step with its rows, made (or made
// again, with the day table filled afresh from the rows) where they are missing, disabled or
// not as this program makes them.
DbResult<void> apply_day_triggers(Pool& pool);

// The change table of the items and the triggers that fill it (see the comment in the source),
// made or repaired likewise; a change table of an older program is brought up to date.
DbResult<void> apply_item_change_triggers(Pool& pool);

// Makes PostgreSQL's note of the change table (`item_changes_pruned`) where it is missing, and
// only there: an insert that met the row while another session holds it would wait for that
// session. Affects one row when it made the note, none when the note stands (held or not).
inline constexpr std::string_view kMakeItemChangeNotePostgres =
    "INSERT INTO item_changes_pruned(id) SELECT 1 WHERE NOT EXISTS(SELECT 1 FROM "
    "item_changes_pruned WHERE id=1) ON CONFLICT(id) DO NOTHING";

}  // namespace tavro
