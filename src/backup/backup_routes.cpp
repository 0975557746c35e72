/*
 * Serves the backup routes. A download snapshots the store, seals it with the caller's password
 * and commits an audit entry before any bytes go out. The listing returns the data folder's backup
 * files in descending name order. A restore decodes the uploaded Base64, opens it with the
 * password and the vault key, and hands the snapshot to restore_snapshot.
 */
#include "backup/backup_routes.hpp"

#include <fmt/format.h>

#include "backup/backup_file.hpp"
#include "backup/backup_folder.hpp"
#include "backup/backup_time.hpp"
#include "backup/restore.hpp"
#include "backup/snapshot_store.hpp"
#include "core/base64.hpp"
#include "core/unicode.hpp"
#include "http/json_body.hpp"
#include "platform/path_text.hpp"
#include "records/backup_inputs.hpp"
#include "store/audit.hpp"
#include "store/orderings.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

// Only the canonical form: groups of four, closing "=" as needed and no stray bits in the last
// character, so one file has exactly one text.
std::optional<std::vector<std::uint8_t>> decode_canonical_base64(std::string_view text) {
  auto bytes = base64_decode(text);
  // Decoding and then re-encoding must give back the exact input. Any other spelling of the same
  // bytes is refused, such as missing padding or stray low bits.
  if (!bytes || base64_encode(*bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace

Result<Response> download_backup_handler(AppState& state, Request& request) {
  auto input = read_json_body<DownloadInput>(request);
  if (!input) return body_refusal_response(input.error());
  auto snapshot = snapshot_database(state);
  if (!snapshot) return snapshot.error();
  auto file = export_backup_with_password(*snapshot, input->password);
  if (!file) return file.error();

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  // The audit entry is committed before the response is built, so a failed log sends no file. The
  // size is whole KiB rounded down: 1,500,000 bytes reads "1464 KB".
  if (auto logged = insert_audit_entry(*tx, "Cadangan diunduh",
                                       fmt::format("{} KB", file->size() / 1024), request.actor);
      !logged) {
    return logged.error();
  }
  if (auto committed = tx->commit(); !committed) return committed.error();

  Response response;
  response.status = 200;
  response.headers.set("content-type", "application/octet-stream");
  // The name's stamp is a fresh clock reading taken when the response is built, not the snapshot's
  // created_at.
  response.headers.set("content-disposition",
                       fmt::format("attachment; filename=tavro-meeting-{}.qxbk",
                                   utc_file_minute(state.clock.now_unix())));
  response.body.assign(file->begin(), file->end());
  return response;
}

Result<Response> list_auto_backups_handler(AppState& state, Request&) {
  const auto folder = backup_folder(state.data_dir);
  auto files = list_backup_files(folder);
  // Names sort descending, so files that share a prefix and differ only in their UTC stamp list
  // newest first.
  sort_backup_list_by_name_desc(files);
  nlohmann::json answer = nlohmann::json::object();
  answer["directory"] = path_text(folder);
  answer["files"] = std::move(files);
  return json_of(answer);
}

Result<Response> restore_backup_handler(AppState& state, Request& request) {
  auto input = read_json_body<RestoreInput>(request);
  if (!input) return body_refusal_response(input.error());
  // Each form of the file is let go once the next one is made: a restore body may be 64 MiB.
  std::string().swap(request.body);
  auto bytes = decode_canonical_base64(trim_white_space(input->data));
  std::string().swap(input->data);
  if (!bytes) return bad_input_error("Berkas cadangan tidak terbaca");
  // The file opens with the request's password and the current vault key. The decoded bytes are
  // released next, whether or not it opened.
  auto snapshot = parse_backup_file(*bytes, input->password, state.vault->key());
  std::vector<std::uint8_t>().swap(*bytes);
  if (!snapshot) return snapshot.error();
  auto answer = restore_snapshot(state, *snapshot, request.actor);
  if (!answer) return answer.error();
  return json_of(*answer);
}

void register_backup_routes(Router& router, AppState& state) {
  router.add({.method = "POST",
              .path = "/api/backup",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, download_backup_handler)});
  router.add({.method = "GET",
              .path = "/api/backup/auto",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, list_auto_backups_handler)});
  // Only this route sets a body limit and one_at_a_time. A restore that arrives while another runs
  // gets kRestoreBusyText.
  router.add({.method = "POST",
              .path = "/api/restore",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .body_limit = kRestoreBodyLimit,
              .handler = bind_state(state, restore_backup_handler),
              .one_at_a_time = std::string(kRestoreBusyText)});
}

}  // namespace tavro
