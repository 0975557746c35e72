#pragma once

#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "notify/smtp_session.hpp"
#include "records/email.hpp"
#include "records/settings.hpp"
#include "state/app_state.hpp"

namespace tavro {

inline constexpr std::string_view kLoginRefused =
    "Login SMTP ditolak; periksa nama pengguna dan kata sandi";
inline constexpr std::string_view kInvitationFileName = "undangan.ics";

// The Indonesian text of a failed SMTP session: the login text for a refused login or any
// description that mentions "auth", else "Pengiriman gagal: " with the first 160 characters of
// the description.
std::string smtp_failure_text(const SmtpFailure& failure);

// Sends one e-mail through the server of `smtp` on a connection of its own. The stored
// password and the e-mail's one-time code are opened only here, in memory; the code replaces
// every placeholder of the body. Neither record is changed, nothing is stored, `enabled` and
// `expires_at` are not read. A failure is a 400 error whose message is the Indonesian text the
// outbox stores and the mail test answers.
Result<void> deliver_email(const AppState& state, const Smtp& smtp, const Email& email);

}  // namespace tavro
