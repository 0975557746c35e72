/*
 * Reads the stored single sign-on item and turns only a not-found result into the defaults.
 */
#include "sso/sso_settings.hpp"

#include "store/items.hpp"

namespace tavro {

Result<SsoSettings> get_sso_settings(Pool& pool) {
  auto settings = get_item<SsoSettings>(pool, "sso");
  if (!settings && is_not_found(settings.error())) return default_sso_settings();
  return settings;
}

}  // namespace tavro
