#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tavro {

// Opens `url` in the desktop's browser without waiting: xdg-open on Linux, the command
// interpreter's `start` on Windows (cmd /C start "" URL). The launched program's environment is
// ours without the names in `withheld_env`. False when it could not be started.
bool open_in_browser(const std::string& url, std::span<const std::string_view> withheld_env);

}  // namespace tavro
