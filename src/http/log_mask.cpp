#include "http/log_mask.hpp"

namespace tavro {

std::string loggable_target(std::string_view target) {
  constexpr std::string_view kFeeds = "/api/feeds/";
  if (target.starts_with(kFeeds) && target.size() > kFeeds.size()) {
    return std::string(kFeeds) + "***";
  }
  return std::string(target);
}

}  // namespace tavro
