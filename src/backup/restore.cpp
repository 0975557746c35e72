#include "backup/restore.hpp"

#include <deque>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backup/backup_time.hpp"
#include "core/hex.hpp"
#include "records/json.hpp"
#include "store/audit.hpp"
#include "store/item_kinds.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

// Where each record type keeps its sealed texts: the member path from the body's top.
struct SealedField {
  std::string_view kind;
  std::string_view id;      // empty: every item of the kind
  std::string_view parent;  // empty: a member of the body itself
  std::string_view member;
};

constexpr SealedField kSealedFields[] = {
    {kKindOf<ConnectionRecord>, "", "", "client_secret"},
    {kKindOf<ConnectionRecord>, "", "", "webhook_secret"},
    {kWebhookPendingKind, "", "", "secret"},
    {kSettingKind, "smtp", "", "password"},
    {kSettingKind, "sso", "google", "client_secret"},
    {kSettingKind, "sso", "microsoft", "client_secret"},
    {kSettingKind, "vapid", "", "private_key"},
    {kKindOf<Link>, "", "", "refresh_token"},
    {kFeedKind, "", "", "token"},
    {kKindOf<Email>, "", "", "secret"},
};

nlohmann::json* member_of(nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(name));
  return it == object.end() ? nullptr : &*it;
}

void reseal_text(nlohmann::json& value, const Vault& from, const Vault& to) {
  if (!value.is_string()) return;
  const auto& sealed = value.get_ref<const std::string&>();
  if (!sealed.starts_with("v1:")) return;
  auto plain = open_secret(from, sealed);
  if (!plain) return;
  value = seal_secret(to, *plain);
}

ApiError restore_storage_error(const DbError& e) { return storage_error(e); }

// Rows go into a table many to a statement. SQLite keeps a writer's savepoint journal in memory
// and walks it from its start at the end of every statement inside the savepoint; after the
// deletions it holds every page the old data filled. One statement per row made a restore over a
// store in use cost the product of the two: most of 25 seconds over a store of 20,000 meetings.
constexpr std::size_t kRowsPerStatement = 256;

class BatchInsert {
 public:
  // `into`: the table and its columns, e.g. "items(kind,id,body)"; `width`: how many columns.
  BatchInsert(WriteTx& tx, std::string_view into, std::size_t width)
      : tx_(tx), into_(into), width_(width) {}

  // A text that a value of the next rows borrows until they are written.
  std::string_view keep(std::string text) { return kept_.emplace_back(std::move(text)); }

  // One row's values, `width` of them.
  DbResult<void> add(std::initializer_list<DbParam> values) {
    params_.insert(params_.end(), values);
    if (++rows_ == kRowsPerStatement) return flush();
    return {};
  }

  // Writes the rows not yet written.
  DbResult<void> flush() {
    if (rows_ == 0) return {};
    if (rows_ != sql_rows_) {
      sql_ = fmt::format("INSERT INTO {} VALUES", into_);
      std::size_t n = 0;
      for (std::size_t r = 0; r < rows_; ++r) {
        sql_ += r == 0 ? "(" : ",(";
        for (std::size_t c = 0; c < width_; ++c) {
          fmt::format_to(std::back_inserter(sql_), "{}${}", c == 0 ? "" : ",", ++n);
        }
        sql_ += ')';
      }
      sql_rows_ = rows_;
    }
    auto done = tx_.run(sql_, params_);
    params_.clear();
    kept_.clear();
    rows_ = 0;
    if (!done) return done.error();
    return {};
  }

 private:
  WriteTx& tx_;
  std::string_view into_;
  std::size_t width_;
  std::vector<DbParam> params_;
  std::deque<std::string> kept_;  // a deque: the texts stay where they are as it grows
  std::size_t rows_ = 0;
  std::string sql_;  // the statement for sql_rows_ rows
  std::size_t sql_rows_ = 0;
};

}  // namespace

void reseal_secrets(std::string_view kind, std::string_view id, nlohmann::json& body,
                    const Vault& backup_vault, const Vault& current_vault) {
  for (const auto& field : kSealedFields) {
    if (field.kind != kind || (!field.id.empty() && field.id != id)) continue;
    nlohmann::json* holder = field.parent.empty() ? &body : member_of(body, field.parent);
    if (holder == nullptr) continue;
    if (auto* value = member_of(*holder, field.member)) {
      reseal_text(*value, backup_vault, current_vault);
    }
  }
}

Result<nlohmann::json> restore_snapshot(const AppState& state, const Snapshot& snapshot,
                                        std::string_view actor) {
  const std::string_view running = app_mode_word(state.mode);
  if (snapshot.mode != running) {
    return bad_input_error(
        fmt::format("Cadangan ini dari mode {}, sedangkan aplikasi berjalan di "
                    "mode {}",
                    snapshot.mode, running));
  }
  auto key = hex_decode(snapshot.key);
  if (!key) return bad_input_error("Kunci cadangan rusak");
  auto backup_vault = vault_from_key(*key);
  if (!backup_vault) return bad_input_error("Kunci cadangan rusak");

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  for (const char* sql : {"DELETE FROM items WHERE kind<>'environment'", "DELETE FROM reservations",
                          "DELETE FROM idempotency", "DELETE FROM webhook_inbox"}) {
    if (auto done = tx->run(sql); !done) return restore_storage_error(done.error());
  }
  std::int64_t restored = 0;
  BatchInsert items(*tx, "items(kind,id,body)", 3);
  for (const auto& [kind, id, body] : snapshot.items) {
    if (kind == kEnvironmentKind) continue;
    auto value = parse_json(body);
    if (!value) return data_error(value.error());
    reseal_secrets(kind, id, *value, *backup_vault, *state.vault);
    if (auto done = items.add({kind, id, items.keep(dump_json(*value))}); !done) {
      return restore_storage_error(done.error());
    }
    ++restored;
  }
  if (auto done = items.flush(); !done) return restore_storage_error(done.error());
  BatchInsert reservations(*tx, "reservations(id,meeting_id,host_id,start_at,end_at)", 5);
  for (const auto& row : snapshot.reservations) {
    if (auto done =
            reservations.add({row.id, row.meeting_id, row.host_id, row.start_at, row.end_at});
        !done) {
      return restore_storage_error(done.error());
    }
  }
  if (auto done = reservations.flush(); !done) return restore_storage_error(done.error());
  BatchInsert idempotency(*tx, "idempotency(key,fingerprint,operation_id)", 3);
  for (const auto& [key_text, fingerprint, operation_id] : snapshot.idempotency) {
    if (auto done = idempotency.add({key_text, fingerprint, operation_id}); !done) {
      return restore_storage_error(done.error());
    }
  }
  if (auto done = idempotency.flush(); !done) return restore_storage_error(done.error());
  if (auto logged = insert_audit_entry(
          *tx, "Cadangan dipulihkan",
          fmt::format("{} data dari {}", restored, utc_minute_text(snapshot.created_at)), actor);
      !logged) {
    return logged.error();
  }
  if (auto committed = tx->commit(); !committed) return committed.error();

  // Tokens and clients of the replaced connections must not outlive them.
  if (auto restarted = state.restart_zoom_connections(state); !restarted) {
    return restarted.error();
  }

  nlohmann::json answer = nlohmann::json::object();
  answer["created_at"] = snapshot.created_at;
  answer["restored"] = restored;
  return answer;
}

}  // namespace tavro
