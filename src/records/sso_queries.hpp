#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/body_reader.hpp"

namespace tavro {

// Query of GET /api/auth/sso/{provider}/start.
struct SsoStartQuery {
  std::optional<std::string> purpose;
};

// Query of GET /api/auth/sso/{provider}/callback, as the provider sends the browser back.
struct SsoCallbackQuery {
  std::optional<std::string> state;
  std::optional<std::string> code;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

BodyResult<SsoStartQuery> decode_sso_start_query(std::string_view query);
BodyResult<SsoCallbackQuery> decode_sso_callback_query(std::string_view query);

}  // namespace tavro
