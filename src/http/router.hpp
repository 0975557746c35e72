#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace tavro {

// Who may reach a route. The guard of a matched path runs before the method is looked at, so a
// caller the guard refuses never learns which methods the path has.
enum class Guard : std::uint8_t {
  public_,        // no check
  session_any,    // signed in, any role
  session_staff,  // signed in, operator or admin
  session_admin,  // signed in, admin
  token,          // a valid API token
};
inline constexpr std::size_t kGuardCount = 5;

// What the handler reads as its body. Only routes that read a body are subject to the body
// refusals (415 for JSON, 413, 400, 422).
enum class BodyKind : std::uint8_t { none, json, raw };

inline constexpr std::size_t kDefaultBodyLimit = 1'048'576;
inline constexpr std::size_t kRestoreBodyLimit = 67'108'864;

using Handler = std::function<Result<Response>(Request&)>;

// A guard either lets the request through (nothing; it may fill `current_user`, `caller` and
// `actor`) or answers the refusal itself. It runs on the blocking pool: it may read the store.
using GuardCheck = std::function<std::optional<Response>(Request&, Guard)>;

using Fallback = std::function<Response(const Request&)>;

// A handler over shared state, as the route table holds it. The state outlives the router.
template <class State>
Handler bind_state(State& state, Result<Response> (*fn)(State&, Request&)) {
  return [&state, fn](Request& request) { return fn(state, request); };
}

// One row of the route table.
struct Route {
  std::string method;  // GET, POST, PATCH or DELETE; a GET row also answers HEAD
  std::string path;    // lower-case literal segments and at most one "{name}" segment
  Guard guard = Guard::public_;
  BodyKind body = BodyKind::none;
  std::size_t body_limit = kDefaultBodyLimit;
  Handler handler;
  // False for a handler that never waits (no store, no network, no file): the server may then
  // answer it on the connection's own thread instead of handing it to the blocking pool.
  bool blocking = true;
  // Set for a route whose requests must not overlap (a restore replaces all data and holds a
  // large body): while one is under way, from its head to its answer, another is refused 409
  // with this text before its body is read.
  std::optional<std::string> one_at_a_time = std::nullopt;
};

// What becomes of a request once its head is known: either the answer is already settled
// (a fallback, a guard's refusal, 405, a reader refusal), or the body is to be read up to
// `body_limit` and the route's handler run.
struct Plan {
  std::optional<Response> answer;
  const Route* route = nullptr;
  std::size_t body_limit = kDefaultBodyLimit;
  // The answer comes from a layer outside the router (a CORS preflight) and skips the inner
  // layers.
  bool outer = false;
  // Keeps a one-at-a-time route taken for as long as the plan (or a copy) lives.
  std::shared_ptr<const void> hold;
};

// The route table: built once at start, read-only afterwards and shared by every connection.
class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // A duplicate method on one path or a malformed pattern is a programming error and stops
  // the program here, while the table is built.
  void add(Route route);
  void set_guard(Guard guard, GuardCheck check);
  // Answers every path that no route matches, whatever its method, outside every guard.
  // Without one, unmatched paths get an empty 404.
  void set_fallback(Fallback fallback);
  // Stops the program when a row names a guard nobody installed: such a route must never
  // answer unguarded.
  void check_guards() const;

  Plan plan(Request& request) const;
  // True when the request goes to a public, bodiless route whose handler never waits, so it
  // can be answered without leaving the calling thread.
  bool runs_inline(const Request& request) const;
  // Runs the planned route's handler; `body_too_long` tells that the body went past the plan's
  // limit and was not read whole.
  Response run(Request& request, const Plan& plan, bool body_too_long) const;
  // Both steps at once, for requests whose body is already in hand (tests, tools).
  Response handle(Request& request) const;

  // Every path pattern with its methods, in registration order.
  std::vector<std::pair<std::string, std::vector<std::string>>> table() const;
  // Every row, in registration order; valid as long as the router.
  std::vector<const Route*> routes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Logs an exception that escaped a request's handling (its answer becomes an empty 500).
void log_request_failure(const Request& request, std::string_view error);

// Splits a request target into the path (not decoded; "/" when empty) and the query.
void split_target(std::string_view target, std::string& path, std::string& query);

// A JSON content type: application/json or application/*+json, parameters allowed, letters
// in any case, only visible ASCII, blanks and tabs.
bool accepts_json_content_type(std::string_view value);

}  // namespace tavro
