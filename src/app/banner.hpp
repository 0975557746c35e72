#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// What the start-up banner shows; the serve command fills it.
struct BannerInfo {
  std::string browser_url;             // scheme "://" display address
  std::optional<std::string> lan_url;  // scheme "://" LAN address ":" port, when one was found
  std::string version;
  std::string platform;
  std::filesystem::path data_dir;
  bool data_dir_default = false;  // TAVRO_DATA_DIR was absent
  bool first_run = false;         // the user list was read and is empty
  bool practice = false;
  bool opens_browser = false;
};

// The whole banner as one text, ending with the "Catatan aktivitas" line and its line end.
std::string print_startup_banner(const BannerInfo& info, bool colors);

// One labelled banner row; `value` comes already painted.
std::string banner_row(std::string_view label, bool colors, std::string_view value);

// "localhost:{port}" for an unspecified or loopback address, else the address in its standard
// form ("a.b.c.d:port", "[v6]:port"). `ip` is the bound address's text form.
std::string display_address(const std::string& ip, std::uint16_t port);

}  // namespace tavro
