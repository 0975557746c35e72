#include "app/api_router.hpp"

#include "accounts/account_routes.hpp"
#include "app/update.hpp"
#include "backup/backup_routes.hpp"
#include "booking/booking_routes.hpp"
#include "booking/staff_routes.hpp"
#include "calsync/calendar_routes.hpp"
#include "http/health_routes.hpp"
#include "portal/portal_routes.hpp"
#include "webhooks/webhook_routes.hpp"
#include "push/push_routes.hpp"
#include "sso/sso_routes.hpp"
#include "notify/mail_routes.hpp"
#include "worker/operation_routes.hpp"
#include "zoom/connection_routes.hpp"
#include "zoom/meeting_start.hpp"

namespace tavro {

Router build_api_router(AppState& state) {
  Router router;
  register_health_routes(router);
  register_account_routes(router, state);
  register_sso_routes(router, state);
  register_booking_routes(router, state);
  register_operation_routes(router, state);
  register_staff_routes(router, state);
  register_connection_routes(router, state);
  register_mail_routes(router, state);
  register_meeting_start_route(router, state);
  register_portal_routes(router, state);
  register_public_api_routes(router, state);
  register_webhook_routes(router, state);
  register_push_routes(router, state);
  register_backup_routes(router, state);
  register_update_routes(router, state);
  register_calendar_routes(router, state);
  install_account_guards(router, state);
  router.check_guards();
  return router;
}

}  // namespace tavro
