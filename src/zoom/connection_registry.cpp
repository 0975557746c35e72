/*
 * Loads Zoom connections from the file named by ZOOM_CONNECTIONS_FILE, checks them, stores them as
 * vault-sealed records, and builds the in-memory client registry from stored records. File import
 * runs read_connections_text, then decoding, then validate_file_connections, and each failure is
 * carried as ConnectionsFileError text. open_connection_credentials undoes the sealing done in
 * store_file_connections, so reload_connection_registry can register each record whose secrets
 * open. restart_connection_registry and remove_zoom_client take the token lock and the registry
 * lock one after the other, never both at once.
 */
#include "zoom/connection_registry.hpp"

#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/env.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "http/router.hpp"
#include "platform/path_text.hpp"
#include "platform/whole_file.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"
#include "zoom/connection_store.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {

// boost::system::result finds this by ADL when value() is taken from a failed result, so the
// error's text becomes a std::runtime_error.
void throw_exception_from_error(const ConnectionsFileError& e, const boost::source_location&) {
  throw std::runtime_error(e.text);
}

namespace {

// A client id beginning with this prefix counts as an unfilled template value.
constexpr std::string_view kPlaceholderPrefix = "REPLACE_";

boost::system::result<std::string, ConnectionsFileError> read_connections_text(
    const std::string& path) {
  auto read = read_whole_file(path_from_text(path));
  if (read.error) return ConnectionsFileError{*read.error};
  std::string text(read.bytes.begin(), read.bytes.end());
  // The bytes are checked for UTF-8 before decoding, and a failure gets its own message.
  if (!is_well_formed_utf8(text)) return ConnectionsFileError{"stream did not contain valid UTF-8"};
  return {boost::system::in_place_value, std::move(text)};
}

}  // namespace

boost::system::result<void, ConnectionsFileError> validate_file_connections(
    const std::vector<Connection>& connections) {
  std::set<std::string> connection_ids;
  std::set<std::string> host_ids;
  std::set<std::pair<std::string, std::string>> zoom_users;
  for (const auto& c : connections) {
    const bool repeated = !connection_ids.insert(c.id).second;
    // The checks stop at the first bad entry. Every connection fault shares kBadConnectionConfig,
    // so the message does not name the entry.
    const bool placeholder = c.client_id.size() >= kPlaceholderPrefix.size() &&
                             c.client_id.starts_with(kPlaceholderPrefix);
    if (repeated || c.id.empty() || c.client_id.empty() || c.client_secret.empty() ||
        c.account_id.empty() || placeholder) {
      return ConnectionsFileError{std::string(kBadConnectionConfig)};
    }
    for (const auto& h : c.hosts) {
      // Host ids must be unique across all connections. A Zoom user id only has to be unique
      // within one account id, so the same user under two accounts passes.
      const bool host_repeated = !host_ids.insert(h.id).second;
      const bool user_repeated = !zoom_users.emplace(c.account_id, h.zoom_user_id).second;
      if (host_repeated || user_repeated || h.id.empty() || h.zoom_user_id.empty() ||
          h.capacity < 1) {
        return ConnectionsFileError{std::string(kBadHostConfig)};
      }
    }
  }
  return {};
}

ConnectionsFileResult import_connections_file() {
  auto path = env_set("ZOOM_CONNECTIONS_FILE");
  // An unset or blank variable yields an empty list, not an error.
  if (!path || is_blank(*path)) return std::vector<Connection>{};
  auto text = read_connections_text(*path);
  if (!text) return text.error();
  auto connections = decode_connections_file(*text);
  if (!connections) return ConnectionsFileError{connections.error().text()};
  if (auto valid = validate_file_connections(*connections); !valid) return valid.error();
  return std::move(*connections);
}

Result<void> store_file_connections(const AppState& state,
                                    const std::vector<Connection>& connections) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  const std::int64_t now = state.clock.now_unix();
  for (const auto& c : connections) {
    // An unreadable stored record is simply replaced by the file's.
    auto stored = get_connection_tx(*tx, c.id);
    ConnectionRecord record;
    record.id = c.id;
    // An empty name falls back to the connection id.
    record.name = c.name.empty() ? c.id : c.name;
    record.account_id = c.account_id;
    record.client_id = c.client_id;
    record.client_secret = seal_secret(*state.vault, c.client_secret);
    record.webhook_secret = seal_secret(*state.vault, c.webhook_secret);
    record.source = ConnectionSource::file;
    // Every store resets the status to unknown.
    record.status = ConnectionStatus::unknown;
    record.users = stored ? stored->users : 0;
    record.created_at = stored ? stored->created_at : now;
    if (auto put = put_connection(*tx, record); !put) return put.error();
  }
  // Any failed put returns before commit.
  return tx->commit();
}

boost::system::result<Connection, VaultError> open_connection_credentials(
    const Vault& vault, const ConnectionRecord& record) {
  // The first secret that fails to open is returned, and the webhook secret is not tried after a
  // client-secret failure.
  auto client_secret = open_secret(vault, record.client_secret);
  if (!client_secret) return client_secret.error();
  auto webhook_secret = open_secret(vault, record.webhook_secret);
  if (!webhook_secret) return webhook_secret.error();
  Connection c;
  c.id = record.id;
  c.name = record.name;
  c.account_id = record.account_id;
  c.client_id = record.client_id;
  c.client_secret = std::move(*client_secret);
  c.webhook_secret = std::move(*webhook_secret);
  return c;
}

Result<void> restart_connection_registry(const AppState& state) {
  {
    std::lock_guard lock(state.zoom->tokens.mutex);
    state.zoom->tokens.tokens.clear();
  }
  {
    std::unique_lock lock(state.zoom->registry.mutex);
    state.zoom->registry.connections.clear();
  }
  // reload_connection_registry only adds entries, so clearing first is what drops clients and
  // tokens of connections no longer stored.
  return reload_connection_registry(state);
}

Result<void> reload_connection_registry(const AppState& state) {
  auto records = list_connections(*state.pool);
  if (!records) return records.error();
  for (auto& record : *records) {
    auto opened = open_connection_credentials(*state.vault, record);
    if (opened) {
      put_zoom_client(state, std::move(*opened));
      continue;
    }
    log_event(LogLevel::warn, "tavro_meeting::connections",
              "Kredensial Zoom tersimpan tidak dapat dibuka dengan kunci saat ini",
              {{"connection", record.id}});
    // Each failing record is marked in its own transaction, so markings already committed stay if
    // a later one fails.
    record.status = ConnectionStatus::error;
    record.error = fmt::format("{}. Masukkan ulang kredensial akun ini", opened.error().message);
    auto tx = begin_write(*state.pool);
    if (!tx) return tx.error();
    if (auto put = put_connection(*tx, record); !put) return put.error();
    if (auto done = tx->commit(); !done) return done.error();
  }
  return {};
}

void remove_zoom_client(const AppState& state, std::string_view connection_id) {
  // The token is forgotten before the registry entry is erased, under separate locks.
  forget_zoom_token(state, connection_id);
  std::unique_lock lock(state.zoom->registry.mutex);
  state.zoom->registry.connections.erase(std::string(connection_id));
}

}  // namespace tavro
