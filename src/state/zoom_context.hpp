#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "records/connection.hpp"

namespace tavro {

// Zoom's public REST API, version 2: the API base unless ZOOM_API_BASE names another server.
inline constexpr std::string_view kZoomPublicApiBase = "https://api.zoom.us/v2";

// Connection id -> the opened credentials of that connection. Readers copy an entry out and
// release the lock at once; nobody holds it across a network or database wait.
struct ConnectionRegistry {
  mutable std::shared_mutex mutex;
  std::map<std::string, Connection> connections;
};

// A token with the credentials it was fetched with: a call that copied a connection before
// its credentials changed may fetch with the old ones after the cache was cleared, and its
// token must not then serve the new credentials.
struct CachedToken {
  std::string access_token;
  std::int64_t expires_at = 0;
  std::string account_id;
  std::string client_id;
  std::string client_secret;
};

// Connection id -> cached access token. One lock for all connections, held through a whole
// token request, so that at most one token request runs at a time. Never held together with
// the registry's lock. An entry serves only a connection with the same credentials.
struct TokenCache {
  std::mutex mutex;
  std::map<std::string, CachedToken> tokens;
};

// The outbound HTTPS client (http/http_client.hpp).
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
  return registry.connections.contains(id);
}

}  // namespace tavro
