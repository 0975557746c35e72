/*
 * Copies the store's items, reservations and idempotency rows into a Snapshot. Login and
 * OAuth-state items are dropped. The snapshot is then stamped with the time, format 1, the running
 * mode, the version text and the hex form of the current vault key.
 */
#include "backup/snapshot_store.hpp"

#include "core/hex.hpp"
#include "platform/platform_text.hpp"
#include "store/item_kinds.hpp"
#include "store/store_errors.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

DbResult<std::vector<TextTriple>> read_triples(WriteTx& tx, std::string_view sql) {
  auto rows = tx.run(sql);
  if (!rows) return rows.error();
  std::vector<TextTriple> out;
  out.reserve(rows->rows.size());
  for (const auto& row : rows->rows) {
    TextTriple triple;
    // Each selected column must read as text; one that does not fails the whole read, so a
    // caller's SELECT names exactly three text columns.
    for (std::size_t k = 0; k < 3; ++k) {
      auto text = row.text(k);
      if (!text) return text.error();
      triple[k] = std::move(*text);
    }
    out.push_back(std::move(triple));
  }
  return out;
}

DbResult<std::vector<ReservationRow>> read_reservations(WriteTx& tx) {
  auto rows = tx.run("SELECT id,meeting_id,host_id,start_at,end_at FROM reservations");
  if (!rows) return rows.error();
  std::vector<ReservationRow> out;
  out.reserve(rows->rows.size());
  for (const auto& row : rows->rows) {
    ReservationRow r;
    auto id = row.text(0);
    auto meeting = row.text(1);
    auto host = row.text(2);
    auto start = row.int64(3);
    auto end = row.int64(4);
    // All five columns are read first and then checked in column order, so the error returned is
    // the first bad column's.
    if (!id) return id.error();
    if (!meeting) return meeting.error();
    if (!host) return host.error();
    if (!start) return start.error();
    if (!end) return end.error();
    r.id = std::move(*id);
    r.meeting_id = std::move(*meeting);
    r.host_id = std::move(*host);
    r.start_at = *start;
    r.end_at = *end;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

Result<Snapshot> snapshot_database(const AppState& state) {
  Snapshot snapshot;
  {
    // A write transaction is the one kind there is; it is only read through and then dropped.
    auto tx = begin_write(*state.pool);
    if (!tx) return tx.error();
    auto items = read_triples(*tx, "SELECT kind,id,body FROM items");
    if (!items) return storage_error(items.error());
    auto reservations = read_reservations(*tx);
    if (!reservations) return storage_error(reservations.error());
    auto idempotency = read_triples(*tx, "SELECT key,fingerprint,operation_id FROM idempotency");
    if (!idempotency) return storage_error(idempotency.error());
    for (auto& item : *items) {
      // The excluded kinds are still fetched; they are only skipped when rows are moved into the
      // snapshot.
      if (item[0] == kLoginKind || item[0] == kOauthStateKind) continue;
      snapshot.items.push_back(std::move(item));
    }
    snapshot.reservations = std::move(*reservations);
    snapshot.idempotency = std::move(*idempotency);
  }
  // The block has closed by here, dropping the uncommitted transaction; the fields below need no
  // database.
  snapshot.created_at = state.clock.now_unix();
  snapshot.format = 1;
  snapshot.mode = app_mode_word(state.mode);
  snapshot.version = std::string(kVersionText);
  // restore_snapshot decodes this hex key to open the backup's sealed secrets before sealing them
  // again under its own key.
  snapshot.key = hex_encode(state.vault->key());
  return snapshot;
}

}  // namespace tavro
