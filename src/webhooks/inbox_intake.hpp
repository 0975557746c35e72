#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/connection.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The inbox row id of a delivery: hex SHA-256 of the connection id followed by the raw body, so
// a second delivery of the same body for the same connection lands on the same row.
std::string inbox_row_id(std::string_view connection_id, std::string_view body);

// What the inbox keeps of a delivery: `event`, `event_ts` and the five meeting members of
// `payload.object`, each copied as it came or null.
nlohmann::json stored_webhook_event(const nlohmann::json& delivery);

// One delivery already verified with this connection's secret: a URL validation is answered,
// any other event of the connection's account is stored once in the inbox ({"received": true}).
Result<nlohmann::json> receive_zoom_webhook(const AppState& state, const Connection& connection,
                                            std::string_view body);

}  // namespace tavro
