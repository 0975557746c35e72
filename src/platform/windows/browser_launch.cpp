#include "platform/browser_launch.hpp"

#include <array>

#include "platform/process_launch.hpp"

namespace tavro {

// `start` treats a first quoted argument as a window title, hence the empty one before the URL.
bool open_in_browser(const std::string& url, std::span<const std::string_view> withheld_env) {
  const std::array<std::string, 4> args{"/C", "start", "", url};
  return spawn_detached("cmd", args, withheld_env);
}

}  // namespace tavro
