#include <memory>

#include "app/commands.hpp"
#include "app/config.hpp"

namespace tavro {

Result<AppStatePtr> build_command_state(const std::filesystem::path& data_dir) {
  auto settings = read_state_settings(data_dir);
  if (!settings) return settings.error();

  auto state = std::make_shared<AppState>();
  state->mode = settings->mode;
  auto zoom = std::make_shared<ZoomContext>();
  zoom->api_base = settings->zoom_api_base;
  zoom->oauth_url = settings->zoom_oauth_url;
  state->zoom = std::move(zoom);
  state->host_actions = settings->host_actions;
  state->cookie_secure = settings->cookie_secure;
  state->oauth_endpoints = std::make_shared<const OAuthEndpoints>(build_oauth_endpoints());
  state->update_manifest_url = settings->update_manifest_url;
  state->data_dir = data_dir;
  return state;
}

}  // namespace tavro
