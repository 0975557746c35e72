#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/status_words.hpp"

namespace tavro {

// One Zoom user account that meetings are booked on (kind `host`).
struct Host {
  std::string id;
  std::string connection_id;
  std::string name;
  std::string email;
  std::string zoom_user_id;
  std::int64_t capacity = 0;
  std::string color;  // #RRGGBB
  bool enabled = false;
  Word<HostHealth> health;
  std::int64_t last_sync = 0;
  bool unresolved_schedule = false;

  friend bool operator==(const Host&, const Host&) = default;
};

// The lane colours handed out to new hosts, by position modulo 8.
inline constexpr std::array<std::string_view, 8> host_color_palette = {
    "#2f5fd0", "#7a4fc9", "#0f8a78", "#c27a0e", "#c43f6a", "#1d86b8", "#5d7f1e", "#8a5a3c"};

nlohmann::json host_to_value(const Host& host);
nlohmann::json host_list_to_value(const std::vector<Host>& hosts);

}  // namespace tavro
