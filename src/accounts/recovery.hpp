#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Whether recovery by e-mailed code is offered: sending is on, with a host and a valid sender.
bool password_recovery_enabled(const AppState& state);

// The forgot request for an address as typed: the neutral answer, whether or not it matched.
Result<nlohmann::json> send_reset_code(const AppState& state, std::string_view email);

inline constexpr std::string_view kForgotReply =
    "Jika email terdaftar, kode pemulihan sudah dikirim. Periksa juga folder spam.";

ApiError reset_code_rejected();

}  // namespace tavro
