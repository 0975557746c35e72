/*
 * Runs each request through its layers in two steps. begin answers CORS preflights directly or
 * asks the router for a plan, turning a thrown exception into a planned 500. finish runs the plan,
 * adds the response and CORS headers to routed answers and logs the outcome with its latency.
 * handle chains both for a body already read, and malformed builds the answer for requests that
 * break HTTP.
 */
#include "http/http_stack.hpp"

#include <fmt/format.h>

#include <exception>

#include "core/log.hpp"
#include "http/api_errors.hpp"
#include "http/log_mask.hpp"

namespace tavro {

Plan HttpStack::begin(Request& request) const {
  if (auto pre = cors_.preflight(request)) {
    Plan plan;
    plan.answer = std::move(*pre);
    // outer marks an answer that skips the router and the response layers in finish, so a
    // preflight carries only its own headers.
    plan.outer = true;
    return plan;
  }
  try {
    return router_.plan(request);
  } catch (const std::exception& e) {
    log_request_failure(request, e.what());
  } catch (...) {
    log_request_failure(request, "unknown exception");
  }
  Plan failed;
  // This plan sets no route, so handle never flags its body as too long.
  failed.answer = empty_response(500);
  return failed;
}

Response HttpStack::finish(Request& request, const Plan& plan, bool body_too_long,
                           std::chrono::steady_clock::time_point started) const {
  Response response;
  if (plan.outer) {
    response = *plan.answer;
  } else {
    response = router_.run(request, plan, body_too_long);
    apply_response_headers(request.path, response);
    cors_.decorate(request, response);
  }
  // Failures are logged at error, every other answer at debug.
  const bool failed = response.status >= 500;
  const LogLevel level = failed ? LogLevel::error : LogLevel::debug;
  // Latency is computed only when this level is on for the request log target; the target goes
  // through loggable_target so feed tokens stay out of the logs.
  if (log_enabled(level, kRequestLogTarget)) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
    log_event(level, kRequestLogTarget, failed ? "response failed" : "finished processing request",
              {{"method", request.method},
               {"uri", loggable_target(request.target)},
               {"status", fmt::format("{}", response.status)},
               {"latency", fmt::format("{} ms", ms)}});
  }
  return response;
}

Response HttpStack::malformed(std::uint16_t status) const {
  std::string text = "Permintaan HTTP tidak valid";
  // 431 and 414 get their own messages; any other status, normally 400, keeps the general one.
  if (status == 431) text = "Header permintaan terlalu besar";
  if (status == 414) text = "Alamat permintaan terlalu panjang";
  Response response = api_error_response(bad_input_error(std::move(text)));
  response.status = status;
  // Applied as for the root path, so these answers get the no-sniff header but not the API's
  // no-store.
  apply_response_headers("/", response);
  if (log_enabled(LogLevel::debug, kRequestLogTarget)) {
    log_event(LogLevel::debug, kRequestLogTarget, "malformed request",
              {{"status", fmt::format("{}", status)}});
  }
  return response;
}

Response HttpStack::handle(Request& request) const {
  auto started = std::chrono::steady_clock::now();
  Plan plan = begin(request);
  // Too long only when a route was chosen and the body already read exceeds its limit, e.g. 2000
  // bytes against a 1024-byte limit.
  bool too_long = plan.route != nullptr && request.body.size() > plan.body_limit;
  return finish(request, plan, too_long, started);
}

}  // namespace tavro
