#include "platform/browser_launch.hpp"

#include <array>

#include "platform/process_launch.hpp"
#include "platform/windows/wide_text.hpp"

namespace tavro {

// The command interpreter of the system folder: a bare "cmd" would first be looked for in the
// program's folder and the working folder, where any file of that name would run in its place.
bool open_in_browser(const std::string& url, std::span<const std::string_view> withheld_env) {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  const std::string cmd = win::narrow(std::wstring_view(system, n)) + "\\cmd.exe";
  // `start` treats a first quoted argument as a window title, hence the empty one before the URL.
  const std::array<std::string, 4> args{"/C", "start", "", url};
  return spawn_detached(cmd, args, withheld_env);
}

}  // namespace tavro
