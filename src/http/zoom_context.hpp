#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace tavro {

// The opened credentials of one Zoom connection.
struct ZoomClient {
  std::string connection_id;
  std::string account_id;
  std::string client_id;
  std::string client_secret;
  std::string webhook_secret;
};

// Connection id -> client. Readers take the shared lock, the reload after a restore the
// exclusive one.
struct ConnectionRegistry {
  mutable std::shared_mutex mutex;
  std::map<std::string, ZoomClient> clients;
};

struct CachedToken {
  std::string access_token;
  std::int64_t expires_at = 0;
};

// Connection id -> cached access token, behind one lock.
struct TokenCache {
  std::mutex mutex;
  std::map<std::string, CachedToken> tokens;
};

// The outbound HTTPS client of the Zoom calls (25-second timeout per request).
class HttpClient;

// Everything every Zoom call shares.
struct ZoomContext {
  std::string api_base;   // trailing "/" removed
  std::string oauth_url;  // the token endpoint, unchanged
  ConnectionRegistry registry;
  TokenCache tokens;
  std::shared_ptr<HttpClient> http;
};

inline bool registry_has_connection(const ConnectionRegistry& registry, const std::string& id) {
  std::shared_lock lock(registry.mutex);
  return registry.clients.contains(id);
}

}  // namespace tavro
