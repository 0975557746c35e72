#pragma once

#include <string>

#include "core/api_error.hpp"
#include "http/response.hpp"

namespace tavro {

// The one JSON form of every failure: {"error": message} with the error's status.
Response api_error_response(const ApiError& error);

// The answer that replaces a handler's own when a header value it computed cannot be sent.
Response header_error_response();

}  // namespace tavro
