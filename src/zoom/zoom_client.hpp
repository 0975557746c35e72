#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/http_client.hpp"
#include "records/connection.hpp"
#include "records/host.hpp"
#include "state/app_state.hpp"
#include "zoom/zoom_error.hpp"

namespace tavro {

// Query pairs of a Zoom call, sent in their order.
using ZoomQuery = FormPairs;

// Registry. Each change is one map operation under its lock; the token lock is released before
// the registry's lock is taken, so the two are never held together.
void put_zoom_client(const AppState& state, Connection connection);
ZoomResult<Connection> zoom_client_for(const AppState& state, std::string_view connection_id);
bool registry_has_connection(const AppState& state, std::string_view connection_id);
// Drops the cached token of one connection, so its next call asks the token endpoint.
void forget_zoom_token(const AppState& state, std::string_view connection_id);

// One call of the Zoom REST API with the connection's token (fetched first when none is cached
// or it expires within a minute). The answer's JSON value, or the failure. Nothing is retried.
ZoomResult<nlohmann::json> zoom_send(const AppState& state, const Connection& connection,
                                     std::string_view method, std::string_view path,
                                     const ZoomQuery& query = {},
                                     const std::optional<nlohmann::json>& body = std::nullopt);
// The same for the connection of a host; a connection missing from the registry gives 403.
ZoomResult<nlohmann::json> zoom_request(const AppState& state, const Host& host,
                                        std::string_view method, std::string_view path,
                                        const ZoomQuery& query = {},
                                        const std::optional<nlohmann::json>& body = std::nullopt);

// The `id` member of an object as text: a string as it is, a non-negative integer in decimal.
std::optional<std::string> json_id_text(const nlohmann::json& value);

// Pieces of a bracketed scope list that are well-formed scope names, in their order.
std::vector<std::string> filter_scope_tokens(const std::vector<std::string_view>& pieces);
// The scope names of a Zoom error message ("... [a:b, c_d]"), joined with ", "; empty when the
// message holds no bracketed list or no well-formed name.
std::string zoom_scope_names(std::string_view message);

// Seconds from a Retry-After header: a plain signed decimal that fits 64 bits, else 60.
std::int64_t parse_retry_after(std::optional<std::string_view> header);

// The message for a token endpoint refusal other than 429 and 5xx, from its JSON body.
std::string token_credential_message(const nlohmann::json& body);

}  // namespace tavro
