#include "backup/restore.hpp"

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
  for (const auto& [kind, id, body] : snapshot.items) {
    if (kind == kEnvironmentKind) continue;
    auto value = parse_json(body);
    if (!value) return data_error(value.error());
    reseal_secrets(kind, id, *value, *backup_vault, *state.vault);
    const std::string text = dump_json(*value);
    if (auto done = tx->run("INSERT INTO items(kind,id,body) VALUES($1,$2,$3)", {kind, id, text});
        !done) {
      return restore_storage_error(done.error());
    }
    ++restored;
  }
  for (const auto& row : snapshot.reservations) {
    if (auto done = tx->run("INSERT INTO reservations(id,meeting_id,host_id,start_at,end_at) "
                            "VALUES($1,$2,$3,$4,$5)",
                            {row.id, row.meeting_id, row.host_id, row.start_at, row.end_at});
        !done) {
      return restore_storage_error(done.error());
    }
  }
  for (const auto& [key_text, fingerprint, operation_id] : snapshot.idempotency) {
    if (auto done =
            tx->run("INSERT INTO idempotency(key,fingerprint,operation_id) VALUES($1,$2,$3)",
                    {key_text, fingerprint, operation_id});
        !done) {
      return restore_storage_error(done.error());
    }
  }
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
