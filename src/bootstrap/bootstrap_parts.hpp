#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bootstrap/item_texts.hpp"
#include "core/api_error.hpp"
#include "store/item_changes.hpp"
#include "store/pool.hpp"

namespace tavro {

// How many of the newest audit entries and operations the document carries.
inline constexpr std::size_t kBootstrapTail = 100;

// One of the newest entries of a kind by a time of theirs, written out as the document gives
// it. The document lists them newest first, equal times in ascending bytewise order of the item
// ids, at most kBootstrapTail of them.
struct NewestEntry {
  std::int64_t at = 0;
  std::string id;  // the item's
  std::string text;
};

// What the staff document is written from, member by member, each part written out as the
// document gives it: the parts read from the store and nothing of one answer or of the running
// service's flags. Every item kind the document shows feeds the parts it names, so a write
// makes only those parts be read again, and of the long lists only the items written.
//
// The longer arrays are held as texts of their own, shared by every document written from the
// parts until one of their items changes.
struct BootstrapParts {
  using SharedText = std::shared_ptr<const std::string>;

  ItemTexts attendance;
  std::vector<NewestEntry> audit;
  SharedText audit_array;
  SharedText connections;
  SharedText hosts;
  // The newest sync that ended, as the `last_sync` object: it and `open_syncs` look at the
  // whole queue, not only the newest operations.
  std::optional<NewestEntry> last_sync;
  ItemTexts meetings;
  std::vector<NewestEntry> operations;
  SharedText operations_array;
  std::set<std::string> open_syncs;  // the syncs queued or running (`syncing`)
  std::string org;
  std::string policy;
  ItemTexts requests;
  std::string update;
  std::string webhook_base;
};

// Every part read afresh, in the order the document's reads have always had; the first read
// that fails ends it, but an attendance row that does not read is left out and reported.
Result<BootstrapParts> read_bootstrap_parts(Pool& pool);

// Whether any of `changed` is an item the document shows: sign-in sessions, e-mails and the
// other bookkeeping kinds change nothing of it.
bool shown_in_bootstrap(const std::vector<ItemKey>& changed);

// `parts` with what `changed` (item keys, sorted) may have changed read again: of the kinds
// listed item by item only those items, of the others their whole part. Reads and fails as
// read_bootstrap_parts does.
Result<BootstrapParts> reread_bootstrap_parts(const BootstrapParts& parts, Pool& pool,
                                              const std::vector<ItemKey>& changed);

}  // namespace tavro
