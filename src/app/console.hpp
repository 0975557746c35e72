#pragma once

#include <optional>
#include <string>

namespace tavro {

// Sets the terminal window title (OSC 0) when standard output is a terminal; otherwise nothing.
void set_window_title(const std::string& title);

// The address other computers can use when the server is bound to the unspecified address
// (`bound_ip` "0.0.0.0" or "::"): the local IPv4 address of the default route. None otherwise,
// and when no usable address is found.
std::optional<std::string> probe_lan_address(const std::string& bound_ip);

// False with --no-browser or when TAVRO_NO_BROWSER is present (any value); else whether standard
// output is a terminal.
bool should_open_browser(bool no_browser_option);

// Opens `url` in the desktop's browser without waiting. The browser never inherits the database
// address or the server key.
void open_browser(const std::string& url);

}  // namespace tavro
