#pragma once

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

}  // namespace tavro
