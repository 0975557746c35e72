/*
 * Console and desktop helpers for the serve command: the window title, the LAN address worth
 * showing, the decision whether to open a browser, and opening it. Each one degrades quietly,
 * either doing nothing or returning none when the terminal, route probe or browser launch does not
 * cooperate.
 */
#include "app/console.hpp"

#include <array>
#include <string_view>

#include "core/env.hpp"
#include "core/log.hpp"
#include "platform/browser_launch.hpp"
#include "platform/ip_text.hpp"
#include "platform/lan_probe.hpp"
#include "platform/terminal.hpp"

namespace tavro {

void set_window_title(const std::string& title) {
  // The title is written only when escape sequences could be enabled as well, so a terminal that
  // refuses them gets no raw bytes.
  if (!stdout_is_terminal() || !enable_escape_sequences()) return;
  write_stdout_locked("\x1b]0;" + title + "\x07");
}

std::optional<std::string> probe_lan_address(const std::string& bound_ip) {
  if (bound_ip != "0.0.0.0" && bound_ip != "::") return std::nullopt;
  auto found = probe_route_ipv4();
  if (!found) return std::nullopt;
  auto bytes = parse_ipv4(*found);
  if (!bytes || *bytes == Ipv4Bytes{} || (*bytes)[0] == 127) return std::nullopt;
  return found;
}

bool should_open_browser(bool no_browser_option) {
  if (no_browser_option) return false;
  if (env_present("TAVRO_NO_BROWSER")) return false;
  return stdout_is_terminal();
}

void open_browser(const std::string& url) {
  // Names of variables the launcher is told to keep from the browser's environment.
  static constexpr std::array<std::string_view, 2> kWithheld{"SECRET_KEY", "DATABASE_URL"};
  if (!open_in_browser(url, kWithheld)) {
    // A failed launch is logged only at debug level and the server keeps running.
    log_event(LogLevel::debug, "tavro_meeting::console", "browser could not be opened");
  }
}

}  // namespace tavro
