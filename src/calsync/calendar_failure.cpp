/*
 * Turns a failed CalendarResult's value() access into a runtime_error carrying the failure text.
 */
#include "calsync/calendar_failure.hpp"

#include <stdexcept>

namespace tavro {

void throw_exception_from_error(const CalendarFailure& e, const boost::source_location&) {
  throw std::runtime_error("calendar failure: " + e.text);
}

}  // namespace tavro
