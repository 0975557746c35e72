#pragma once

#include <string>
#include <string_view>

namespace tavro {

// A request target or path as the logs may show it: a calendar feed's address is its secret
// token, so everything after "/api/feeds/" is replaced by "***".
std::string loggable_target(std::string_view target);

}  // namespace tavro
