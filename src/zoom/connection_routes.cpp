/*
 * Serves the administrator endpoints that create, edit, test and delete Zoom connections, and
 * registers them together with the two user routes. Each changing handler follows the same order.
 * It refuses practice mode, then trims and checks the input. It makes any Zoom call with an
 * in-memory Connection that holds the plain secrets. It then opens one write transaction that
 * stores the ConnectionRecord with its secrets passed through seal_secret, drops a staged webhook
 * secret where one was given, and adds an audit entry. Only after the commit is the client
 * registry changed through put_zoom_client or remove_zoom_client.
 */
#include "zoom/connection_routes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/digest.hpp"
#include "core/unicode.hpp"
#include "core/uuid.hpp"
#include "http/json_body.hpp"
#include "meetings/operations.hpp"
#include "records/host.hpp"
#include "records/json.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "zoom/connection_registry.hpp"
#include "zoom/connection_store.hpp"
#include "zoom/connection_users.hpp"
#include "zoom/host_removal.hpp"
#include "zoom/zoom_calls.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {

namespace {

// Counted in characters through char_count, while kMaxSecretBytes limits bytes, so a name of 80
// accented letters passes.
constexpr std::size_t kMaxNameChars = 80;
constexpr std::size_t kMaxSecretBytes = 200;

// Shared success answer of create, update and test: status 200 with the record's view under
// "connection", built through connection_view rather than from the stored record itself.
Response connection_answer(const ConnectionRecord& record) {
  nlohmann::json answer = nlohmann::json::object();
  answer["connection"] = connection_view_to_value(connection_view(record));
  return json_response(200, dump_json(answer));
}

// Refuses an empty name and one of 81 or more characters, while exactly 80 passes; both handlers
// trim first, so a name of only spaces counts as empty.
Result<void> check_name(const ConnectionInput& input) {
  const auto chars = char_count(input.name);
  if (chars == 0 || chars > kMaxNameChars) {
    return bad_input_error("Nama koneksi wajib diisi (maks. 80 karakter)");
  }
  return {};
}

// The three texts are checked in order and the first failure is returned, so a bad Account ID is
// reported even when the Client Secret is bad too.
Result<void> check_credentials(const ConnectionInput& input) {
  if (auto r = is_valid_credential_text(input.account_id, "Account ID"); !r) return r;
  if (auto r = is_valid_credential_text(input.client_id, "Client ID"); !r) return r;
  return is_valid_credential_text(input.client_secret, "Client Secret");
}

// Only an upper bound: an empty secret passes, and drop_pending_webhook then does nothing for it.
Result<void> check_webhook_secret(std::string_view secret) {
  if (secret.size() > kMaxSecretBytes)
    return bad_input_error("Secret token webhook terlalu panjang");
  return {};
}

// The staged copy of a webhook secret is dropped once a connection holds the same secret.
Result<void> drop_pending_webhook(WriteTx& tx, std::string_view webhook_secret) {
  // An empty secret has no staged copy to remove.
  if (webhook_secret.empty()) return {};
  // The staged item is keyed by the SHA-256 hex of the secret, so the plain secret is only needed
  // to compute that key.
  return delete_item(tx, kWebhookPendingKind, sha256_hex(webhook_secret));
}

}  // namespace

// For example, "abc" fails at 3 bytes, "ab cd" fails for its space and "abcd" passes; the label
// only shapes the error text.
Result<void> is_valid_credential_text(std::string_view value, std::string_view label) {
  if (value.size() < 4 || value.size() > kMaxSecretBytes || contains_white_space(value)) {
    return bad_input_error(fmt::format("{} tidak valid", label));
  }
  return {};
}

// An absent webhook secret stays absent, which the update handler reads as keeping the stored one.
void trim_connection_input(ConnectionInput& input) {
  const auto trim = [](std::string& text) { text = std::string(trim_white_space(text)); };
  trim(input.name);
  trim(input.account_id);
  trim(input.client_id);
  trim(input.client_secret);
  if (input.webhook_secret) trim(*input.webhook_secret);
}

// Stores a connection only after Zoom accepts its credentials; a failed probe returns before the
// transaction, so nothing is written for it.
Result<Response> handle_create_connection(AppState& state, Request& request,
                                          ConnectionInput input) {
  // Practice mode is refused before any input is looked at.
  if (state.practice()) return bad_input_error(std::string(kPracticeNoZoom));
  trim_connection_input(input);
  if (auto r = check_name(input); !r) return r.error();
  if (auto r = check_credentials(input); !r) return r.error();
  // A missing webhook secret becomes the empty string, and that empty value is what gets sealed
  // and stored.
  const std::string webhook_secret = input.webhook_secret.value_or("");
  if (auto r = check_webhook_secret(webhook_secret); !r) return r.error();

  // The duplicate check compares Account ID and Client ID after trimming, so the same app pasted
  // with surrounding spaces is still caught.
  auto stored = list_connections(*state.pool);
  if (!stored) return stored.error();
  const bool same_app = std::any_of(stored->begin(), stored->end(), [&](const auto& record) {
    return record.account_id == input.account_id && record.client_id == input.client_id;
  });
  if (same_app) {
    return conflict_error(
        "Aplikasi Zoom ini sudah terhubung. Gunakan tombol uji ulang pada koneksi "
        "yang ada");
  }

  // The probe carries the plain secrets for the Zoom call and, after the commit, becomes the
  // registry's entry; the record below holds only the sealed forms.
  Connection probe;
  probe.id = new_uuid();
  probe.name = input.name;
  probe.account_id = input.account_id;
  probe.client_id = input.client_id;
  probe.client_secret = input.client_secret;
  probe.webhook_secret = webhook_secret;
  // The probe runs before the write transaction: the store's write lock is never held across a
  // Zoom call.
  auto users = zoom_count_users(state, probe);
  if (!users) return zoom_error_to_api_error(users.error());

  // One timestamp serves as both the creation time and the last-check time.
  const std::int64_t now = state.clock.now_unix();
  ConnectionRecord record;
  record.id = probe.id;
  record.name = input.name;
  record.account_id = input.account_id;
  record.client_id = input.client_id;
  record.client_secret = seal_secret(*state.vault, input.client_secret);
  record.webhook_secret = seal_secret(*state.vault, webhook_secret);
  record.source = ConnectionSource::ui;
  record.status = ConnectionStatus::connected;
  record.last_checked = now;
  record.users = *users;
  record.created_at = now;

  // The record, the removal of the staged secret and the audit entry share one transaction; an
  // error at any step returns without reaching the commit.
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  if (auto r = put_connection(*tx, record); !r) return r.error();
  if (auto r = drop_pending_webhook(*tx, webhook_secret); !r) return r.error();
  if (auto r = insert_audit_entry(*tx, "Akun Zoom terhubung",
                                  fmt::format("{} ({} pengguna aktif)", record.name, *users),
                                  request.actor);
      !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();

  put_zoom_client(state, std::move(probe));
  return connection_answer(record);
}

// The name is always replaced, but credentials change only when a non-empty Client Secret is
// given; otherwise the Account ID and Client ID in the input are ignored and the stored ones kept.
Result<Response> handle_update_connection(AppState& state, Request& request,
                                          ConnectionInput input) {
  if (state.practice()) return bad_input_error(std::string(kPracticeNoZoom));
  trim_connection_input(input);
  if (auto r = check_name(input); !r) return r.error();

  auto stored = get_connection(*state.pool, request.param);
  if (!stored) return stored.error();
  // A connection from the configuration file may be renamed only; a webhook secret that is present
  // is refused even when it is empty.
  if (stored->source == ConnectionSource::file &&
      (!input.client_secret.empty() || input.webhook_secret)) {
    return bad_input_error("Kredensial koneksi ini dikelola melalui berkas konfigurasi server");
  }

  Connection working;
  // Starts from the stored credentials opened with the vault, so a plain rename still has the
  // working secret for the registry.
  if (auto opened = open_connection_credentials(*state.vault, *stored)) {
    working = std::move(*opened);
  } else {
    working.id = stored->id;
    working.account_id = stored->account_id;
    working.client_id = stored->client_id;
  }
  working.name = input.name;

  // A non-empty Client Secret switches on the credential change, and only then are all three texts
  // checked; a rename with a blank secret skips that validation.
  const bool new_credentials = !input.client_secret.empty();
  if (new_credentials) {
    if (auto r = check_credentials(input); !r) return r.error();
    working.account_id = input.account_id;
    working.client_id = input.client_id;
    working.client_secret = input.client_secret;
  }
  // A webhook secret that is present, even an empty one, replaces the stored one; absence keeps
  // it.
  if (input.webhook_secret) {
    if (auto r = check_webhook_secret(*input.webhook_secret); !r) return r.error();
    working.webhook_secret = *input.webhook_secret;
  }

  // users and checked_at reach the record only when new credentials were probed; otherwise the
  // stored status, count and last-check time stay as they were.
  std::int64_t users = 0;
  const std::int64_t checked_at = state.clock.now_unix();
  // Only new credentials are probed, and before the transaction, so a bad secret is refused with
  // nothing written.
  if (new_credentials) {
    auto count = zoom_count_users(state, working);
    if (!count) return zoom_error_to_api_error(count.error());
    users = *count;
  }

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  // The record is read again here so that a change committed since the first read survives.
  auto record = get_connection_tx(*tx, request.param);
  if (!record) return record.error();
  // The values come from working and the input rather than from the first read: the name always,
  // and the credentials and probe results only with a new secret.
  record->name = input.name;
  if (new_credentials) {
    record->account_id = working.account_id;
    record->client_id = working.client_id;
    record->client_secret = seal_secret(*state.vault, working.client_secret);
    // A successful probe of new credentials resets the status to connected and clears any earlier
    // error.
    record->status = ConnectionStatus::connected;
    record->error.clear();
    record->users = users;
    record->last_checked = checked_at;
  }
  if (input.webhook_secret) {
    record->webhook_secret = seal_secret(*state.vault, *input.webhook_secret);
  }
  if (auto r = put_connection(*tx, *record); !r) return r.error();
  // The staged copy is dropped only for a secret given in this request.
  if (input.webhook_secret) {
    if (auto r = drop_pending_webhook(*tx, *input.webhook_secret); !r) return r.error();
  }
  if (auto r = insert_audit_entry(*tx, "Koneksi Zoom diperbarui", record->name, request.actor);
      !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();

  // Secrets that no longer open and were not replaced keep the connection out of the registry.
  if (!working.client_secret.empty()) put_zoom_client(state, std::move(working));
  return connection_answer(*record);
}

// Re-tests a connection with its registry entry and records the outcome either way: a failed test
// is still committed with status error and the translated message, and the answer is 200 with the
// record.
Result<Response> handle_test_connection(AppState& state, Request& request) {
  if (state.practice()) return bad_input_error(std::string(kPracticeNoZoom));
  // A connection that is absent from the registry is refused with 400 before any write.
  auto connection = zoom_client_for(state, request.param);
  if (!connection) {
    return bad_input_error("Koneksi akun Zoom belum tersedia; hubungkan ulang akun ini");
  }
  // The Zoom call runs before the write transaction, and its failure is kept for the record rather
  // than returned.
  auto users = zoom_count_users(state, *connection);

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto record = get_connection_tx(*tx, request.param);
  if (!record) return record.error();
  record->last_checked = state.clock.now_unix();
  if (users) {
    record->status = ConnectionStatus::connected;
    record->error.clear();
    record->users = *users;
  } else {
    record->status = ConnectionStatus::error;
    // The stored error is the message of the API error this Zoom failure translates to.
    record->error = zoom_error_to_api_error(users.error()).message;
  }
  if (auto r = put_connection(*tx, *record); !r) return r.error();
  const std::string_view action = users ? "Koneksi Zoom diuji" : "Uji koneksi Zoom gagal";
  if (auto r = insert_audit_entry(*tx, action, record->name, request.actor); !r) return r.error();
  if (auto r = tx->commit(); !r) return r.error();

  // A sync is queued only after a successful test; if queueing fails, the test result is already
  // committed but the request answers with that error.
  if (users) {
    if (auto sync = enqueue_sync_operation(*state.pool); !sync) return sync.error();
  }
  return connection_answer(*record);
}

// Removes a connection made in the UI together with every host that points at it; connections from
// the configuration file are refused.
Result<Response> handle_delete_connection(AppState& state, Request& request) {
  if (state.practice()) return bad_input_error(std::string(kPracticeNoZoom));
  const std::string& id = request.param;
  auto record = get_connection(*state.pool, id);
  if (!record) return record.error();
  if (record->source == ConnectionSource::file) {
    return bad_input_error(
        "Koneksi ini dikelola melalui berkas konfigurasi server; hapus dari berkas "
        "lalu restart backend");
  }
  // Both checks refuse with the same conflict error carrying the open count, so two open meetings
  // yield "Masih ada 2 meeting ...".
  const auto open_meetings_refusal = [](std::uint64_t n) {
    return conflict_error(
        fmt::format("Masih ada {} meeting mendatang atau sedang diproses pada "
                    "akun ini. Batalkan atau pindahkan dulu",
                    n));
  };
  // Keeps the ids of hosts whose connection_id equals this connection; an empty list makes the
  // open-meeting count 0 without reading any meeting.
  const auto hosts_of = [&id](const std::vector<Host>& hosts) {
    std::vector<std::string> ids;
    for (const auto& host : hosts) {
      if (host.connection_id == id) ids.push_back(host.id);
    }
    return ids;
  };

  // A quick answer without taking the write lock when the removal is plainly refused.
  auto hosts = list_items<Host>(*state.pool);
  if (!hosts) return hosts.error();
  auto open = count_host_open_meetings(*state.pool, hosts_of(*hosts));
  if (!open) return open.error();
  if (*open > 0) return open_meetings_refusal(*open);

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  // Read again under the write lock: a host added or a meeting booked since the first read must
  // not be stranded on a removed connection.
  auto hosts_now = list_items<Host>(*tx);
  if (!hosts_now) return hosts_now.error();
  const auto host_ids = hosts_of(*hosts_now);
  auto open_now = count_host_open_meetings_tx(*tx, host_ids);
  if (!open_now) return open_now.error();
  if (*open_now > 0) return open_meetings_refusal(*open_now);
  // Hosts go before the connection record in the same transaction, so after the commit no stored
  // host points at the removed connection.
  if (auto r = remove_host_records(*tx, host_ids); !r) return r.error();
  if (auto r = delete_item<ConnectionRecord>(*tx, id); !r) return r.error();
  if (auto r = insert_audit_entry(*tx, "Koneksi Zoom dihapus", record->name, request.actor); !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();

  // The registry entry is dropped only after the commit, and the answer names the removed id.
  remove_zoom_client(state, id);
  nlohmann::json answer = nlohmann::json::object();
  answer["removed"] = id;
  return json_response(200, dump_json(answer));
}

// Every route needs an administrator session; handlers that take a parsed ConnectionInput or
// HostSelection are bound with bind_json_body, the others with bind_state.
void register_connection_routes(Router& router, AppState& state) {
  router.add({.method = "POST",
              .path = "/api/connections",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_json_body(state, handle_create_connection)});
  router.add({.method = "PATCH",
              .path = "/api/connections/{id}",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_json_body(state, handle_update_connection)});
  router.add({.method = "DELETE",
              .path = "/api/connections/{id}",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_delete_connection)});
  router.add({.method = "POST",
              .path = "/api/connections/{id}/test",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_test_connection)});
  router.add({.method = "GET",
              .path = "/api/connections/{id}/users",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_list_connection_users)});
  router.add({.method = "POST",
              .path = "/api/connections/{id}/users",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_json_body(state, handle_add_connection_hosts)});
}

}  // namespace tavro
