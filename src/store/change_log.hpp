#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// One item a write changed: put, replaced or deleted. An empty id stands for any item of the
// kind (a statement over a whole kind); an empty kind for every item.
struct ItemKey {
  std::string kind;
  std::string id;
  auto operator<=>(const ItemKey&) const = default;
};

// What one of the program's committed writers changed among the items, as far as it can tell:
// the item calls name each item they write; a statement of the writer's own on the items table
// leaves the change untold.
struct WriteChanges {
  std::vector<ItemKey> items;
  bool untold = false;
};

// Whether a statement that is not a plain query may change items without the item calls: it
// names the items table. The program's own triggers on it write other tables only, so a
// statement that does not name it leaves the items alone.
bool names_items_table(std::string_view sql);

// The changes of the program's committed writers, numbered 1, 2, ... in commit order, the newest
// kept: a document built from parts reads again only the items written since it was built, told
// by the writers themselves, so that no trigger a hand can drop or disable stands between the
// program's own write and its board. Holds at most `max_items` item keys and `max_writes`
// writers; older ones are dropped, and a reader that still needs them reads its document whole.
// Not thread-safe: the write gate keeps it under its lock.
class ChangeLog {
 public:
  explicit ChangeLog(std::size_t max_items = 16384, std::size_t max_writes = 65536);

  // The next writer's changes.
  void add(WriteChanges changes);
  // Writers added so far.
  std::uint64_t writes() const { return first_ + log_.size() - 1; }
  // The items changed by the writers after the first `from` up to writer `to`, sorted and each
  // once; none when one of them is no longer kept, or changed items untold.
  std::optional<std::vector<ItemKey>> since(std::uint64_t from, std::uint64_t to) const;

 private:
  std::size_t max_items_;
  std::size_t max_writes_;
  std::deque<WriteChanges> log_;
  std::uint64_t first_ = 1;  // the number of log_.front()
  std::size_t items_ = 0;    // item keys held in log_
};

// Sorts `keys` and keeps each once.
void sort_unique(std::vector<ItemKey>& keys);

}  // namespace tavro
