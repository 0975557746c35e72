/*
 * Reads the process environment into StateSettings, applying each setting's default and rule in
 * one place. Only an APP_MODE outside the two accepted words makes it fail; every other variable
 * falls back to a default. Several flags are switched off or on only by an exact value, so
 * differently cased text keeps the default.
 */
#include "app/config.hpp"

#include "core/env.hpp"
#include "store/pool.hpp"

namespace tavro {

bool public_url_is_https(const std::optional<std::string>& public_base_url) {
  return public_base_url && public_base_url->size() >= 8 &&
         public_base_url->starts_with("https://");
}

Result<StateSettings> read_state_settings(const std::filesystem::path& data_dir) {
  StateSettings s;
  // An unset APP_MODE means live; "Demo" or "LIVE" is refused.
  std::string mode = env_or_default("APP_MODE", "live");
  if (mode != "demo" && mode != "live") return internal_error("APP_MODE harus demo atau live");
  s.mode = mode == "demo" ? AppMode::demo : AppMode::live;

  s.database_url = resolve_database_url(data_dir);

  // TLS needs both files set; one alone leaves it off.
  s.tls = env_set("TLS_CERT_FILE").has_value() && env_set("TLS_KEY_FILE").has_value();

  s.zoom_api_base = env_set("ZOOM_API_BASE").value_or(std::string(kDefaultZoomApiBase));
  while (!s.zoom_api_base.empty() && s.zoom_api_base.back() == '/') s.zoom_api_base.pop_back();
  s.zoom_oauth_url = env_set("ZOOM_OAUTH_URL").value_or(std::string(kDefaultZoomOauthUrl));

  // Host actions stay on unless the value is exactly "false"; "False" or "0" keeps them on.
  s.host_actions = !env_is_exactly("ENABLE_HOST_ACTIONS", "false");
  // COOKIE_SECURE can only switch the attribute on: TLS or an https public URL keep it on.
  s.cookie_secure = s.tls || env_is_exactly("COOKIE_SECURE", "true") ||
                    public_url_is_https(env_set("PUBLIC_BASE_URL"));
  s.trusted_proxy = env_is_exactly("TRUSTED_PROXY", "true");
  s.update_manifest_url = env_or_default("UPDATE_MANIFEST_URL", kDefaultUpdateManifestUrl);
  return s;
}

}  // namespace tavro
