#include "app/api_router.hpp"

#include "http/health_routes.hpp"

namespace tavro {

Router build_api_router(AppState&) {
  Router router;
  register_health_routes(router);
  router.check_guards();
  return router;
}

}  // namespace tavro
