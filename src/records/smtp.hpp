#pragma once

#include <cstdint>
#include <string>

#include "records/json.hpp"

namespace tavro {

// The mail settings (item (setting, smtp)); every member is required on reading.
struct Smtp {
  bool enabled = false;
  std::string host;
  std::uint16_t port = 587;
  std::string security;  // starttls, tls, none
  std::string username;
  std::string password;  // sealed, or empty
  std::string from_email;
  std::string from_name;

  friend bool operator==(const Smtp&, const Smtp&) = default;
};

JsonResult<Smtp> decode_smtp(std::string_view text);

}  // namespace tavro
