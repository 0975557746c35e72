#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/bootstrap.hpp"
#include "bootstrap/bootstrap_parts.hpp"

namespace tavro {

// The document as of the newest change to the stored items, shared by every poll until the items
// change again: each staff tab polls it every few seconds, and it carries every meeting. A poll
// with nothing changed reads the number of the newest change and answers with the stored pieces
// themselves, shared rather than copied, the answer's own members put in between them.
//
// After a change the next poll builds the document from the parts of the last one, reading again
// only the items that the database's change table names since then, whoever changed them (this
// program, another one, a hand in the sqlite3 shell or psql): a booking costs the reads of its
// few items, not of every meeting. It reads everything afresh when the table cannot tell: more
// changes than it keeps or than are worth reading one by one, or a whole table emptied.
class BootstrapCache {
 public:
  Result<std::vector<BodyPiece>> answer(AppState& state, const CurrentUser& user);

  // Documents built so far, and of those the ones read whole: for tests and diagnostics.
  std::uint64_t builds() const;
  std::uint64_t whole_builds() const;

 private:
  // The newest change the document holds, and what it depends on besides the data: the
  // service's flags, fixed by the start.
  struct Key {
    std::int64_t change = 0;
    BootstrapFlags flags;
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;
    BootstrapDocument doc;
  };
  // The parts the last document was written from, read after change `change` committed.
  struct Source {
    std::int64_t change = 0;
    BootstrapFlags flags;
    std::shared_ptr<const BootstrapParts> parts;
  };

  std::shared_ptr<const Entry> current(const Key& key) const;
  // Reads the parts for a document of at least change `latest`, from the last source where it
  // can; with build_mutex_ held.
  Result<Source> read(AppState& state, std::int64_t latest, const BootstrapFlags& flags);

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
