#include "core/api_error.hpp"

#include <stdexcept>

namespace tavro {

void throw_exception_from_error(const ApiError& e, const boost::source_location& loc) {
  throw std::runtime_error(std::string("unchecked error ") + std::to_string(e.status) + " " +
                           e.message + " at " + loc.file_name() + ":" + std::to_string(loc.line()));
}

}  // namespace tavro
