#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "store/change_log.hpp"
#include "store/pool.hpp"

namespace tavro {

// How many of the newest changes to the items the database keeps (see the schema's
// `item_changes`; on PostgreSQL trim_item_changes): a reader that last looked further back reads
// everything again.
inline constexpr std::int64_t kItemChangesKept = 32768;

// How far a reader has read the database's table of item changes: every change up to here has
// committed and been read, those after it are still to be read.
struct ItemChangeMark {
  // SQLite: the number of the newest change read, or the last number given when no change stood
  // at it (0 before any). PostgreSQL: the first
  // transaction that had not begun at the reading; its changes and those of every later one are
  // still to be read.
  std::int64_t at = 0;
  // PostgreSQL: the transactions that were still running at the reading, whose changes are still
  // to be read as well.
  std::vector<std::int64_t> running;
  // SQLite: the item of that newest change, so that a table that went back (an older file put
  // in its place) or dropped it is noticed rather than read on from the same number; empty when
  // no change stood at `at`.
  ItemKey last;
  // PostgreSQL: the identity of the items table, so that one made anew (a restore by hand) is
  // noticed.
  std::int64_t table = 0;
  // PostgreSQL: the last transaction that dropped changes no reader had read (a hand's DELETE or
  // TRUNCATE, the window of trim_item_changes), so that a drop after the reading is noticed; -1
  // when the table that notes it was found empty.
  std::int64_t dropped = -1;
  bool operator==(const ItemChangeMark&) const = default;
};

// Where the change table stands now: read it before the items it stands for, so that what is
// read after holds at least every change up to it. On PostgreSQL the table's note is made again
// should a hand have removed it, so that the readings after this one can tell changes again.
// While another session holds a lock on the table or its note (a TRUNCATE or LOCK TABLE left
// open), the reading waits for it no longer than the upkeep does and gives a mark that tells
// nothing: every reading from it reads everything again.
Result<ItemChangeMark> item_change_mark(Pool& pool);

// The items changed after `after`, by anyone whose changes the database records: another
// program, the sqlite3 shell, psql, a script (on PostgreSQL not the writes of a pool opened with
// ItemChangeTracking::told_in_process, which the program tells itself).
struct ItemChangesSince {
  ItemChangeMark through;      // read up to here
  std::vector<ItemKey> items;  // sorted, each once
};

// None when the changes cannot be told item by item: the table no longer holds every change
// after `after` (dropped by anyone but the reader, let go of by a reader further on, or gone
// back), more than `limit` changes came since, one of them stands for every item (PostgreSQL's
// TRUNCATE of the items), or another session's lock on the table or its note held the reading up
// longer than the upkeep waits.
Result<std::optional<ItemChangesSince>> item_changes_since(Pool& pool, const ItemChangeMark& after,
                                                           std::size_t limit);

// Lets go of the changes that a reader at `read` has read (PostgreSQL, where nothing else drops
// them; SQLite's table keeps its newest changes by itself). A reader further back then learns
// that it cannot tell. Changes another session holds are passed over, and nothing is let go of
// while another session holds the table's note or a lock on the table, or while the worker's
// trim runs: a later call does it.
Result<void> forget_item_changes(Pool& pool, const ItemChangeMark& read);

// Another session's hold that kept a trim from its work, for the log: the note of the change
// table (a hand that dropped changes in a transaction still open), or a lock on the table or the
// note (a TRUNCATE or LOCK TABLE left open).
struct ChangeTableHold {
  enum class On { note, lock };
  On on = On::note;
  // The same for as long as the same hold lasts: the transaction that holds the note, or the
  // sessions that hold the lock.
  std::string key;
  // Who holds on, as the log names them.
  std::string holder;
};

// What one trim did: nothing to trim, trimmed, or nothing because another session held on (its
// changes go at a later trim).
struct ItemChangeTrim {
  std::optional<ChangeTableHold> held;
};

// Keeps PostgreSQL's change table to about its newest `kept` changes whether or not anyone reads
// it (the worker calls it each pass), as SQLite's trigger keeps its own: a reader that fell
// further behind reads everything again. Changes another session holds are passed over, and
// nothing is trimmed while another session holds the note or a lock on the table or the note,
// which costs the pass at most the upkeep's wait for a lock. It takes turns with the readers'
// clean-up, so it never meets it as another session. Nothing on SQLite.
Result<ItemChangeTrim> trim_item_changes(Pool& pool, std::int64_t kept = kItemChangesKept);

}  // namespace tavro
