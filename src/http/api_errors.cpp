#include "http/api_errors.hpp"

#include <nlohmann/json.hpp>

namespace tavro {

// Every answered ApiError passes here, the router's and the guards' alike: the one place its
// cause is logged, and never put into the answer.
Response api_error_response(const ApiError& error) {
  log_error_cause(error);
  std::string body;
  body.reserve(128);
  body = nlohmann::json{{"error", error.message}}.dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace);
  return json_response(error.status, std::move(body));
}

Response header_error_response() { return text_response(500, "failed to parse header value"); }

}  // namespace tavro
