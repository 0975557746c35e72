#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "records/user.hpp"
#include "state/app_state.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

Result<ApiToken> get_api_token(WriteTx& tx, std::string_view id);
Result<void> put_api_token(WriteTx& tx, const ApiToken& token);
Result<std::vector<ApiToken>> list_api_tokens(Pool& pool);

// {"error": message} with the status and `WWW-Authenticate: Bearer`.
Response bearer_error_response(std::uint16_t status, std::string_view message);

// The token layer for one public-API request: nothing when it may go on (then `caller` and
// `actor` are filled), else the refusal.
std::optional<Response> api_token_guard(const AppState& state, Request& request);

}  // namespace tavro
