#pragma once

#include "attendance/attendance_routes.hpp"
#include "zoom/zoom_route_fixture.hpp"

namespace tavro::test {

// The attendance routes over a ZoomRouteFixture.
struct AttendanceRouteFixture : ZoomRouteFixture {
  explicit AttendanceRouteFixture(AppMode mode = AppMode::live) : ZoomRouteFixture(mode) {
    register_attendance_routes(router, state);
    router.check_guards();
  }
};

}  // namespace tavro::test
