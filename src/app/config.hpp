#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

inline constexpr std::string_view kDefaultZoomApiBase = kZoomPublicApiBase;
inline constexpr std::string_view kDefaultZoomOauthUrl = "https://zoom.us/oauth/token";
inline constexpr std::string_view kDefaultUpdateManifestUrl =
    "https://updates.tavro.id/tavro-meeting/manifest.json";

// What the environment says about the state, read in one place so that the rules can be tested
// without a database.
struct StateSettings {
  AppMode mode = AppMode::live;
  std::string database_url;
  bool tls = false;
  std::string zoom_api_base;
  std::string zoom_oauth_url;
  bool host_actions = true;
  bool cookie_secure = false;
  bool trusted_proxy = false;
  std::string update_manifest_url;
};

// Fails only for an APP_MODE other than exactly "demo" or "live".
Result<StateSettings> read_state_settings(const std::filesystem::path& data_dir);

// True when the value is set and begins with "https://" (lower case).
bool public_url_is_https(const std::optional<std::string>& public_base_url);

}  // namespace tavro
