#include "store/item_changes.hpp"

#include <algorithm>

#include "store/store_errors.hpp"

namespace tavro {

namespace {

constexpr std::string_view kLatestSql = "SELECT seq FROM item_changes ORDER BY seq DESC LIMIT 1";
constexpr std::string_view kSinceSql =
    "SELECT seq,kind,id FROM item_changes WHERE seq>$1 ORDER BY seq LIMIT $2";

}  // namespace

Result<std::int64_t> latest_item_change(Pool& pool) {
  auto rows = pool.run(kLatestSql);
  if (!rows) return storage_error(rows.error());
  if (rows->rows.empty()) return std::int64_t{0};
  auto seq = rows->rows.front().int64(0);
  if (!seq) return storage_error(seq.error());
  return *seq;
}

// One read, one snapshot of the table: every change in it that drops old numbers was made by a
// transaction whose own numbers are in it too, so none of them dropped a number above the newest
// one read less kItemChangesKept. When that bound lies at or below `after`, nothing after it was
// dropped.
Result<std::optional<ItemChangesSince>> item_changes_since(Pool& pool, std::int64_t after,
                                                           std::size_t limit) {
  auto rows = pool.run(kSinceSql, {after, static_cast<std::int64_t>(limit) + 1});
  if (!rows) return storage_error(rows.error());
  if (rows->rows.size() > limit) return std::optional<ItemChangesSince>();
  ItemChangesSince out{after, {}};
  out.items.reserve(rows->rows.size());
  for (auto& row : rows->rows) {
    auto seq = row.int64(0);
    auto kind = row.text(1);
    auto id = row.text(2);
    if (!seq) return storage_error(seq.error());
    if (!kind) return storage_error(kind.error());
    if (!id) return storage_error(id.error());
    if (kind->empty()) return std::optional<ItemChangesSince>();
    out.through = *seq;
    out.items.push_back({std::move(*kind), std::move(*id)});
  }
  if (out.through - kItemChangesKept > after) return std::optional<ItemChangesSince>();
  std::sort(out.items.begin(), out.items.end());
  out.items.erase(std::unique(out.items.begin(), out.items.end()), out.items.end());
  return std::optional<ItemChangesSince>(std::move(out));
}

}  // namespace tavro
