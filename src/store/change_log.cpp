/*
 * Keeps, for each committed writer in order, the item keys it changed, bounded by a count of
 * writers and a count of keys. add normalizes each writer's keys and drops the oldest writers past
 * either bound. since merges a range of writers, or reports none when any of them is dropped or
 * untold. names_items_table decides whether a raw statement may touch the items.
 */
#include "store/change_log.hpp"

#include <algorithm>

namespace tavro {

namespace {

bool identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// This is a case-insensitive whole-word match. "UPDATE Items SET" matches, while "items_audit_at"
// and "my_items" do not.
bool names_items_table(std::string_view sql) {
  constexpr std::string_view kName = "items";
  for (std::size_t at = 0; at + kName.size() <= sql.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < kName.size() && same; ++i) same = lower(sql[at + i]) == kName[i];
    if (!same) continue;
    const bool starts = at == 0 || !identifier_char(sql[at - 1]);
    const bool ends = at + kName.size() == sql.size() || !identifier_char(sql[at + kName.size()]);
    if (starts && ends) return true;
  }
  return false;
}

void sort_unique(std::vector<ItemKey>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// Keeping at least one writer means the newest add is never evicted by the writer bound. Before
// any add, writes() is 0.
ChangeLog::ChangeLog(std::size_t max_items, std::size_t max_writes)
    : max_items_(max_items), max_writes_(std::max<std::size_t>(1, max_writes)) {}

void ChangeLog::add(WriteChanges changes) {
  sort_unique(changes.items);
  // A writer of more items than the log holds (a restore, a large import) is told as untold: a
  // reader reads its document whole after it anyway.
  if (changes.items.size() > max_items_) {
    changes.items.clear();
    changes.untold = true;
  }
  items_ += changes.items.size();
  log_.push_back(std::move(changes));
  // Each eviction advances first_. The newest writer holds at most max_items_ keys, so it always
  // survives.
  while (log_.size() > max_writes_ || items_ > max_items_) {
    items_ -= log_.front().items.size();
    log_.pop_front();
    ++first_;
  }
}

std::optional<std::vector<ItemKey>> ChangeLog::since(std::uint64_t from, std::uint64_t to) const {
  // For example, with first_ 5 and from 3, writer 4 is gone, so the answer is none. When from
  // equals to, the answer is an empty list.
  if (from + 1 < first_ || to > writes() || from > to) return std::nullopt;
  std::vector<ItemKey> out;
  for (std::uint64_t n = from + 1; n <= to; ++n) {
    const WriteChanges& changes = log_[n - first_];
    if (changes.untold) return std::nullopt;
    out.insert(out.end(), changes.items.begin(), changes.items.end());
  }
  sort_unique(out);
  return out;
}

}  // namespace tavro
