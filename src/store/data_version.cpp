#include "store/data_version.hpp"

#include "store/store_errors.hpp"

namespace tavro {

namespace {

constexpr std::string_view kDataVersionSql = "SELECT counter FROM scheduler_lock WHERE id=1";

}  // namespace

Result<std::int64_t> data_version(Pool& pool) {
  auto rows = pool.run(kDataVersionSql);
  if (!rows) return storage_error(rows.error());
  if (rows->rows.size() != 1) return storage_error("scheduler_lock row missing");
  auto value = rows->rows.front().int64(0);
  if (!value) return storage_error(value.error());
  return *value;
}

}  // namespace tavro
