/*
 * Builds the shared state a command runs on by reading the data folder's settings, optionally
 * taking the instance lock, connecting the database and checking its mode, then filling in the
 * Zoom client, the server key and the sync, cookie, proxy, OAuth and update fields, and loading
 * the declared connections. Each failing step returns its error at once, so the caller gets either
 * a finished state or an error. The order matters: the lock comes before the pool, and the pool
 * and mode check come before the connections are stored and the registry is reloaded.
 */
#include <memory>

#include <fmt/format.h>

#include "accounts/password_work.hpp"
#include "app/commands.hpp"
#include "app/config.hpp"
#include "http/http_client.hpp"
#include "store/instance_lock.hpp"
#include "store/pool.hpp"
#include "store/vault.hpp"
#include "worker/worker_loop.hpp"
#include "zoom/connection_registry.hpp"

namespace tavro {

Result<AppStatePtr> build_command_state(const std::filesystem::path& data_dir, DatabaseUse use) {
  auto settings = read_state_settings(data_dir);
  if (!settings) return settings.error();

  // Without SECRET_KEY or SECRET_KEY_FILE the key lives in the data folder.
  set_key_file_default(data_dir);

  auto state = std::make_shared<AppState>();
  if (use == DatabaseUse::exclusive) {
    // Only an exclusive command takes the lock, and it does so before any database connection is
    // opened; if the lock cannot be taken, the build ends with the lock's text.
    auto lock = take_instance_lock(settings->database_url);
    if (!lock) return internal_error(lock.error().text);
    state->instance_lock = std::move(*lock);
  }
  // A program that has the database to itself tells its own writes to its readers; the change
  // table then records only those of everyone else.
  auto pool = connect_database(settings->database_url, state->clock,
                               use == DatabaseUse::exclusive ? ItemChangeTracking::told_in_process
                                                             : ItemChangeTracking::recorded);
  if (!pool) return internal_error(pool.error().text);
  // The database's own mode must agree with the mode word from the settings, and a disagreement
  // ends the start with the check's text.
  if (auto checked = check_database_mode(**pool, app_mode_word(settings->mode)); !checked) {
    return internal_error(checked.error().text);
  }
  state->pool = std::move(*pool);
  state->mode = settings->mode;

  auto zoom = std::make_shared<ZoomContext>();
  zoom->api_base = settings->zoom_api_base;
  zoom->oauth_url = settings->zoom_oauth_url;
  auto http_options = http_client_options_from_env();
  // The CA file path is copied out before the options are moved into the client on the next line.
  state->extra_ca_file = http_options.extra_ca_file;
  zoom->http = std::make_shared<HttpClient>(std::move(http_options));
  state->zoom = std::move(zoom);

  auto vault = load_server_key();
  if (!vault) return internal_error(vault.error().message);
  state->vault = std::make_shared<Vault>(std::move(*vault));

  state->host_actions = settings->host_actions;
  state->sync = sync_period_of(sync_interval_from_env());
  state->cookie_secure = settings->cookie_secure;
  state->trusted_proxy = settings->trusted_proxy;
  state->oauth_endpoints = std::make_shared<const OAuthEndpoints>(build_oauth_endpoints());
  state->update_manifest_url = settings->update_manifest_url;
  state->data_dir = data_dir;
  state->password_work = std::make_shared<PasswordWork>();
  state->restart_zoom_connections = restart_connection_registry;

  auto file_connections = import_connections_file();
  if (!file_connections) return internal_error(file_connections.error().text);
  state->file_connections = std::move(*file_connections);
  // Practice mode never stores the file's connections, but a bad file still ends the start.
  if (!state->practice() && !state->file_connections.empty()) {
    if (auto stored = store_file_connections(*state, state->file_connections); !stored) {
      return with_cause_of(
          internal_error(fmt::format("Import connections: {}", stored.error().message)),
          stored.error());
    }
  }
  // Runs in both modes after the store step, so in live mode the file's connections have already
  // been written when the registry reloads.
  if (auto loaded = reload_connection_registry(*state); !loaded) {
    return with_cause_of(
        internal_error(fmt::format("Load connections: {}", loaded.error().message)),
        loaded.error());
  }
  return state;
}

}  // namespace tavro
