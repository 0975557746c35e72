/*
 * Opens a URL by starting xdg-open detached, with the URL as its only argument and the withheld
 * variables left out of its environment.
 */
#include "platform/browser_launch.hpp"

#include <array>

#include "platform/process_launch.hpp"

namespace tavro {

bool open_in_browser(const std::string& url, std::span<const std::string_view> withheld_env) {
  const std::array<std::string, 1> args{url};
  return spawn_detached("xdg-open", args, withheld_env);
}

}  // namespace tavro
