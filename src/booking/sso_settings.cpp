/*
 * Reads the stored SSO settings; a 404 yields the defaults and any other error passes through.
 */
#include "booking/sso_settings.hpp"

#include "booking/record_io.hpp"

namespace tavro {

Result<SsoSettings> get_sso_settings(Pool& pool) {
  auto settings = load_record<SsoSettings>(pool, "setting", "sso");
  if (!settings && settings.error().status == 404) return default_sso_settings();
  return settings;
}

}  // namespace tavro
