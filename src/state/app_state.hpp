#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "platform/clock.hpp"
#include "state/calendar_token_cache.hpp"
#include "state/oauth_endpoints.hpp"
#include "state/sync_period.hpp"
#include "state/zoom_context.hpp"

namespace tavro {

class PasswordWork;
class Pool;
class Vault;
class InstanceLock;

enum class AppMode { live, demo };

inline const char* app_mode_word(AppMode mode) { return mode == AppMode::demo ? "demo" : "live"; }

// The one shared state of the service, built once at start and passed by reference to every
// handler, the worker and the backup/restore commands. Copies share the pool, the vault, the
// Zoom context and the endpoint table.
struct AppState {
  // Held while this program serves or restores the database: a second one refuses to start.
  // Declared before the pool so that it is released after it: on Linux, closing the lock's
  // descriptor of the SQLite file would end the locks that the pool's connections hold on it.
  std::shared_ptr<InstanceLock> instance_lock;
  std::shared_ptr<Pool> pool;
  AppMode mode = AppMode::live;
  std::shared_ptr<Vault> vault;
  std::shared_ptr<ZoomContext> zoom;
  std::shared_ptr<const OAuthEndpoints> oauth_endpoints;
  // Access tokens of the personal calendar links, shared by the worker and the link routes.
  std::shared_ptr<CalendarTokenCache> calendar_tokens = std::make_shared<CalendarTokenCache>();
  bool host_actions = true;
  // SYNC_INTERVAL_SECONDS and the freshness limit of a host's schedule that follows from it.
  SyncPeriod sync;
  bool cookie_secure = false;
  // TRUSTED_PROXY: a proxy in front sets x-forwarded-proto and x-forwarded-host, and only then
  // do those headers count for the addresses the server hands out.
  bool trusted_proxy = false;
  std::filesystem::path data_dir;
  std::string update_manifest_url;
  // A CA bundle that SMTP trusts besides the system's (SSL_CERT_FILE; tests point it at theirs).
  std::optional<std::string> extra_ca_file;
  // The entries of the connections file, in file order; the serve start seeds their hosts.
  std::vector<Connection> file_connections;
  Clock clock;
  // The bound on concurrent password hashing; none in tests that build a bare state.
  std::shared_ptr<PasswordWork> password_work;
  // Starts the Zoom connections afresh from the stored ones: the token cache and the registry
  // emptied, then every stored connection registered. A restore calls it once the data is
  // replaced. The start sets it; a test that builds a bare state sets it before restoring.
  std::function<Result<void>(const AppState&)> restart_zoom_connections;

  bool practice() const { return mode == AppMode::demo; }
};

}  // namespace tavro
