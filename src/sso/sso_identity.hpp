#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/response.hpp"
#include "records/calendar.hpp"
#include "records/settings.hpp"
#include "records/user.hpp"
#include "sso/id_token.hpp"
#include "sso/sso_words.hpp"
#include "state/app_state.hpp"

namespace tavro {

// True when an entry, trimmed and without leading "@", equals the domain ignoring ASCII case.
bool domain_in_allowed_list(const std::vector<std::string>& allowed, std::string_view domain);

// The user a verified identity signs in as, or the message for the failure redirect. An
// existing account is bound to the provider's subject on its first single sign-on with that
// provider, and later sign-ins must present the same subject.
struct SsoUserOutcome {
  User user;
  std::string failure;
  bool ok() const { return failure.empty(); }
};
SsoUserOutcome resolve_sso_user(const AppState& state, SsoProvider provider,
                                const VerifiedIdentity& identity, const SsoSettings& settings);

// Creates or renews the user's calendar link for the provider, with the refresh token sealed.
Result<Link> store_calendar_link(const AppState& state, SsoProvider provider,
                                 std::string_view email, std::string_view refresh_token,
                                 std::string_view user_id);

}  // namespace tavro
