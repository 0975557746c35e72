#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/bootstrap.hpp"
#include "bootstrap/bootstrap_parts.hpp"
#include "store/item_changes.hpp"

namespace tavro {

// The document as of the newest change to the stored items, shared by every poll until the items
// change again: each staff tab polls it every few seconds, and it carries every meeting. A poll
// with nothing changed answers with the stored pieces themselves, shared rather than copied, the
// answer's own members put in between them.
//
// Changes come two ways. The program's own writers tell theirs to the write gate's change log,
// which costs them nothing and that nothing outside the program can stop. Everyone else's (another
// program, a hand in the sqlite3 shell or psql, a script) the database's change table records
// (see item_changes.hpp). After a change the next poll builds the document from the parts of the
// last one, reading again only the items the two name since: a booking costs the reads of its
// few items, not of every meeting. It reads everything afresh when they cannot tell: a statement
// of the program's own over the items, more changes than are kept or worth reading one by one,
// changes a hand dropped from the change table before they were read, or a whole table emptied.
class BootstrapCache {
 public:
  Result<std::vector<BodyPiece>> answer(AppState& state, const CurrentUser& user);

  // Documents built so far, and of those the ones read whole: for tests and diagnostics.
  std::uint64_t builds() const;
  std::uint64_t whole_builds() const;

 private:
  // How far the data a document was written from goes: the program's writers told to the change
  // log, the database's change table; and what the document depends on besides the data, the
  // service's flags, fixed by the start.
  struct Position {
    std::uint64_t own = 0;
    ItemChangeMark outside;
    BootstrapFlags flags;
    bool operator==(const Position&) const = default;
  };
  struct Entry {
    Position at;
    std::shared_ptr<const BootstrapDocument> doc;
  };
  // The parts the last document was written from.
  struct Source {
    Position at;
    std::shared_ptr<const BootstrapParts> parts;
  };

  std::shared_ptr<const Entry> current() const;
  // Reads the parts for a document of what has changed up to now, from the last source where it
  // can; with build_mutex_ held. `untold`: a mark from which the change table could not tell
  // just now. `reread` tells whether any part was read.
  Result<Source> read(AppState& state, const BootstrapFlags& flags,
                      const std::optional<ItemChangeMark>& untold, bool& reread);

  mutable std::mutex mutex_;  // guards entry_ and the counts
  std::shared_ptr<const Entry> entry_;
  std::uint64_t builds_ = 0;
  std::uint64_t whole_builds_ = 0;
  // One build at a time: after a write every open tab asks at once, and the first one's build
  // serves them all. Guards source_.
  std::mutex build_mutex_;
  std::optional<Source> source_;
};

}  // namespace tavro
