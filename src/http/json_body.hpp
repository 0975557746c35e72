#pragma once

#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "records/body_reader.hpp"
#include "records/json.hpp"

namespace tavro {

// A reader's refusal as its plain-text answer.
Response body_refusal_response(const BodyRefusal& refusal);

// Reads the request's JSON body into T. The router has already answered a wrong content type
// (415) and a body over the route's limit (413); what is left are 400 for text that is not JSON
// and 422 for JSON that does not fit the record.
template <class T>
BodyResult<T> read_json_body(const Request& request) {
  auto type = request.headers.first("content-type");
  return read_body<T>(type.value_or(std::string_view()), request.body, request.body.size());
}

// A free JSON value answered 200 in the value form (keys in byte order).
inline Response json_of(const nlohmann::json& value) {
  return json_response(200, dump_json(value));
}

// A free JSON value answered with `status`, or the error that stands in for it.
Result<Response> json_or_error(std::uint16_t status, const Result<nlohmann::json>& value);

// The body as its record, or the plain-text answer the client gets instead.
template <class T>
boost::system::result<T, Response> body_as(const Request& request) {
  auto body = read_json_body<T>(request);
  if (!body) return body_refusal_response(body.error());
  return std::move(*body);
}

// A handler over a typed body: `handler(Request&, T)`; the body is read before it runs and a
// refusal answers instead of it. Use with a route row whose body is BodyKind::json.
template <class T, class F>
Handler with_json_body(F handler) {
  return [handler = std::move(handler)](Request& request) -> Result<Response> {
    auto body = read_json_body<T>(request);
    if (!body) return body_refusal_response(body.error());
    return handler(request, std::move(*body));
  };
}

// A handler over shared state and a typed body, as the route table holds it: `fn(state,
// request, body)` runs once the body is read. The state outlives the router.
template <class State, class T>
Handler bind_json_body(State& state, Result<Response> (*fn)(State&, Request&, T)) {
  return with_json_body<T>(
      [&state, fn](Request& request, T body) { return fn(state, request, std::move(body)); });
}

}  // namespace tavro
