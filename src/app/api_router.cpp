/*
 * Builds the single router for every /api/ path. Each subsystem's registration function is called
 * in turn on the same router, with the shared application state wherever its handlers need it; the
 * health routes alone take none. The account guard layer is installed only after all route rows
 * exist, and the router's guard check runs last, so callers always get a table with its guards
 * already in place.
 */
#include "app/api_router.hpp"

#include "accounts/account_guards.hpp"
#include "accounts/auth_routes.hpp"
#include "accounts/token_routes.hpp"
#include "accounts/user_routes.hpp"
#include "app/update_routes.hpp"
#include "attendance/attendance_routes.hpp"
#include "backup/backup_routes.hpp"
#include "bootstrap/bootstrap_routes.hpp"
#include "calsync/calendar_routes.hpp"
#include "hosts/host_routes.hpp"
#include "http/health_routes.hpp"
#include "meetings/availability_routes.hpp"
#include "meetings/meeting_routes.hpp"
#include "meetings/series_routes.hpp"
#include "notify/mail_routes.hpp"
#include "org/org_routes.hpp"
#include "org/policy_routes.hpp"
#include "org/settings_routes.hpp"
#include "portal/portal_routes.hpp"
#include "portal/public_api_routes.hpp"
#include "push/push_routes.hpp"
#include "requests/request_routes.hpp"
#include "sso/sso_routes.hpp"
#include "sso/sso_settings_routes.hpp"
#include "webhooks/webhook_routes.hpp"
#include "worker/operation_routes.hpp"
#include "zoom/connection_routes.hpp"
#include "zoom/meeting_start_routes.hpp"

namespace tavro {

// Registration order decides only which rows exist when the guards are installed; every
// registration finishes before install_account_guards is called.
Router build_api_router(AppState& state) {
  Router router;
  register_health_routes(router);
  register_auth_routes(router, state);
  register_user_routes(router, state);
  register_token_routes(router, state);
  register_sso_settings_routes(router, state);
  register_sso_routes(router, state);
  register_availability_routes(router, state);
  register_meeting_routes(router, state);
  register_series_routes(router, state);
  register_policy_routes(router, state);
  register_org_routes(router, state);
  register_operation_routes(router, state);
  register_bootstrap_routes(router, state);
  register_request_routes(router, state);
  register_host_routes(router, state);
  register_settings_routes(router, state);
  register_connection_routes(router, state);
  register_mail_routes(router, state);
  register_meeting_start_routes(router, state);
  register_portal_routes(router, state);
  register_public_api_routes(router, state);
  register_webhook_routes(router, state);
  register_attendance_routes(router, state);
  register_push_routes(router, state);
  register_backup_routes(router, state);
  register_update_routes(router, state);
  register_calendar_routes(router, state);
  // Called after the last registration, so it is handed the complete route table rather than part
  // of it.
  install_account_guards(router, state);
  // Runs once guards are installed; the router is returned only after this call.
  router.check_guards();
  return router;
}

}  // namespace tavro
