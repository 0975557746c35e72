#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bootstrap/bootstrap.hpp"
#include "bootstrap/unreadable_records.hpp"

namespace tavro {

// The document of the last data version, shared by every poll until something is written:
// each staff tab polls it every few seconds, and it carries every meeting. A poll with nothing
// changed reads the data version and answers with the stored text itself, shared rather than
// copied, the answer's own members put in between its pieces.
class BootstrapCache {
 public:
  Result<std::vector<BodyPiece>> answer(AppState& state, const CurrentUser& user);

  // Documents built so far: for tests and diagnostics.
  std::uint64_t builds() const;

 private:
  // What the stored text depends on besides the data: the service's flags, fixed by the start.
  struct Key {
    std::int64_t version = 0;
    bool practice = false;
    bool host_actions = false;
    bool zoom_simulated = false;
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;
    BootstrapDocument doc;
  };

  std::shared_ptr<const Entry> current(const Key& key) const;
  // Builds the document and counts the build; with build_mutex_ held.
  Result<std::shared_ptr<const Entry>> build(AppState& state, const Key& key);

  mutable std::mutex mutex_;  // guards entry_ and builds_
  std::shared_ptr<const Entry> entry_;
  std::uint64_t builds_ = 0;
  // The damaged rows the builds have left out and reported, so that each is reported once.
  UnreadableRecords unreadable_;
  // One build at a time: after a write every open tab asks at once, and each build holds the
  // whole store's bodies for a moment.
  std::mutex build_mutex_;
};

}  // namespace tavro
