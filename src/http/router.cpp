/*
 * Holds the route table and turns a request's head into a plan. Matching picks the most specific
 * registered pattern for the path. Then the matched path's guard, the method, the single
 * parameter, the JSON content type and the one-at-a-time turn are checked in that order, and any
 * of them can settle the answer. add fills the table at start and stops the program on any
 * conflict, and set_guard and check_guards must run before guarded routes are planned. run carries
 * out a plan that has no answer by calling the handler; handle joins both steps, and runs_inline
 * reads a separate list of literal, public, bodiless rows whose handlers never wait.
 */
#include "http/router.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unordered_map>

#include <boost/container/small_vector.hpp>

#include "core/hex.hpp"
#include "core/log.hpp"
#include "http/api_errors.hpp"
#include "http/log_mask.hpp"
#include "http/path_segment.hpp"

#include "core/utf8.hpp"

namespace tavro {

namespace {

struct Segment {
  std::string text;  // the literal, or the parameter's name
  bool param = false;
};

// One distinct pattern with every method row registered on it; add allows one entry per shape, so
// a path's match lands on one entry per shape at most.
struct PathEntry {
  std::string pattern;
  std::vector<Segment> segments;
  std::vector<const Route*> rows;  // registration order
};

// Writes the reason to stderr and aborts the program.
[[noreturn]] void route_table_fault(const std::string& what) {
  std::fprintf(stderr, "route table: %s\n", what.c_str());
  std::abort();
}

// Paths have a handful of segments: matching one allocates nothing.
using Segments = boost::container::small_vector<std::string_view, 8>;

// Splits after the leading slash, and a path not starting with '/' yields no segments. Empty
// segments are kept: "/a//b/" gives a, "", b, "", and "/" gives one empty segment.
Segments split_segments(std::string_view path) {
  Segments out;
  if (path.empty() || path.front() != '/') return out;
  std::size_t start = 1;
  while (true) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      break;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Rejects a pattern with an empty segment (so "/" itself and any trailing slash), a brace segment
// shorter than three characters or not ending in '}', and more than one parameter. "/rooms/{id}"
// gives the literal rooms and the parameter id.
std::vector<Segment> parse_pattern(const std::string& pattern) {
  if (pattern.empty() || pattern.front() != '/') route_table_fault("pattern without /: " + pattern);
  std::vector<Segment> segments;
  int params = 0;
  for (auto piece : split_segments(pattern)) {
    if (piece.empty()) route_table_fault("empty segment in " + pattern);
    if (piece.front() == '{') {
      if (piece.size() < 3 || piece.back() != '}') route_table_fault("bad parameter in " + pattern);
      segments.push_back({std::string(piece.substr(1, piece.size() - 2)), true});
      ++params;
    } else {
      segments.push_back({std::string(piece), false});
    }
  }
  if (params > 1) route_table_fault("more than one parameter in " + pattern);
  return segments;
}

// Compares two patterns that both match one path: at the first place where one has a literal
// and the other a parameter, the literal wins.
bool more_specific(const PathEntry& a, const PathEntry& b) {
  for (std::size_t i = 0; i < a.segments.size() && i < b.segments.size(); ++i) {
    if (a.segments[i].param != b.segments[i].param) return !a.segments[i].param;
  }
  // No difference found gives false, so match keeps the entry it met first.
  return false;
}

// Parameter names are not compared: "/r/{id}" and "/r/{key}" have one shape, which add then
// rejects as conflicting patterns.
bool same_shape(const PathEntry& a, const std::vector<Segment>& b) {
  if (a.segments.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a.segments[i].param != b[i].param) return false;
    if (!b[i].param && a.segments[i].text != b[i].text) return false;
  }
  return true;
}

// A one-at-a-time route's turn, given back when the last copy of the plan holding it is gone.
struct Turn {
  explicit Turn(std::shared_ptr<std::atomic<bool>> taken) : taken(std::move(taken)) {}
  // Clears the flag that plan's exchange set, so the next request for the route can take its turn.
  ~Turn() { *taken = false; }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  std::shared_ptr<std::atomic<bool>> taken;
};

// Lists the path's methods in registration order, adding HEAD right after GET: rows GET and POST
// give "GET,HEAD,POST".
std::string allow_header(const PathEntry& entry) {
  std::string out;
  for (const Route* row : entry.rows) {
    if (!out.empty()) out += ",";
    out += row->method;
    if (row->method == "GET") out += ",HEAD";
  }
  return out;
}

}  // namespace

// routes owns every Route; paths, inline_rows and turns point into it, and those pointers stay
// valid as the vector grows because each Route sits in its own heap cell.
struct Router::Impl {
  std::vector<std::unique_ptr<Route>> routes;
  // Literal public rows without a body whose handlers never wait: the few a server may answer
  // on its own thread. Kept apart so asking costs a string compare, not a second match.
  std::vector<const Route*> inline_rows;
  std::vector<PathEntry> paths;
  // Indexed by Guard's value; the public_ slot is never consulted.
  std::array<GuardCheck, kGuardCount> guards;
  Fallback fallback;
  // Whether each one-at-a-time route is under way now.
  std::unordered_map<const Route*, std::shared_ptr<std::atomic<bool>>> turns;

  // Finds the most specific pattern for the path; fills the raw parameter text.
  const PathEntry* match(std::string_view path, std::string_view& raw_param) const {
    // Checks every entry with the same segment count. For "/rooms/new", "/rooms/new" beats
    // "/rooms/{id}" whichever was added first: at segment 1 the literal wins over the parameter.
    auto pieces = split_segments(path);
    const PathEntry* best = nullptr;
    std::string_view best_param;
    for (const auto& entry : paths) {
      if (entry.segments.size() != pieces.size()) continue;
      bool ok = true;
      std::string_view param;
      for (std::size_t i = 0; i < pieces.size() && ok; ++i) {
        const auto& seg = entry.segments[i];
        if (seg.param) {
          // An empty segment never fills a parameter, so "/rooms/" does not match "/rooms/{id}".
          ok = !pieces[i].empty();
          param = pieces[i];
        } else {
          ok = seg.text == pieces[i];
        }
      }
      if (!ok) continue;
      if (best == nullptr || more_specific(entry, *best)) {
        best = &entry;
        best_param = param;
      }
    }
    raw_param = best_param;
    return best;
  }

  std::optional<Response> run_guard(Request& request, Guard guard) const {
    // A public route gets no check; nullopt lets the request go on.
    if (guard == Guard::public_) return std::nullopt;
    const auto& check = guards[static_cast<std::size_t>(guard)];
    if (!check) return empty_response(500);  // unreachable once check_guards() has run
    return check(request, guard);
  }
};

Router::Router() : impl_(std::make_unique<Impl>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

void Router::add(Route route) {
  if (route.method != "GET" && route.method != "POST" && route.method != "PATCH" &&
      route.method != "DELETE") {
    route_table_fault("unsupported method " + route.method + " on " + route.path);
  }
  if (!route.handler) route_table_fault("route without handler: " + route.path);
  auto segments = parse_pattern(route.path);
  PathEntry* entry = nullptr;
  for (auto& e : impl_->paths) {
    if (same_shape(e, segments)) {
      if (e.pattern != route.path) {
        route_table_fault("conflicting patterns " + e.pattern + " and " + route.path);
      }
      entry = &e;
    }
  }
  if (entry == nullptr) {
    impl_->paths.push_back({route.path, std::move(segments), {}});
    entry = &impl_->paths.back();
  }
  for (const Route* row : entry->rows) {
    if (row->method == route.method) {
      route_table_fault("duplicate " + route.method + " " + route.path);
    }
  }
  // The row is stored only after every check has passed, so a fault never leaves a half-added row.
  impl_->routes.push_back(std::make_unique<Route>(std::move(route)));
  const Route* row = impl_->routes.back().get();
  entry->rows.push_back(row);
  // Only one-at-a-time rows get a flag; plan looks it up with at(), which throws for a row without
  // one.
  if (row->one_at_a_time) impl_->turns.emplace(row, std::make_shared<std::atomic<bool>>(false));
  // An inline row must be literal (no '{'), public, bodiless and non-blocking, so runs_inline can
  // answer it by exact text compare with no guard and no body to read.
  if (!row->blocking && row->guard == Guard::public_ && row->body == BodyKind::none &&
      row->path.find('{') == std::string::npos) {
    impl_->inline_rows.push_back(row);
  }
}

void Router::set_guard(Guard guard, GuardCheck check) {
  impl_->guards[static_cast<std::size_t>(guard)] = std::move(check);
}

void Router::set_fallback(Fallback fallback) { impl_->fallback = std::move(fallback); }

void Router::check_guards() const {
  for (const auto& route : impl_->routes) {
    // Checks only the rows added so far, so it belongs after every add and set_guard call.
    if (route->guard != Guard::public_ && !impl_->guards[static_cast<std::size_t>(route->guard)]) {
      route_table_fault("no guard installed for " + route->method + " " + route->path);
    }
  }
}

Plan Router::plan(Request& request) const {
  Plan plan;
  std::string_view raw_param;
  const PathEntry* entry = impl_->match(request.path, raw_param);
  if (entry == nullptr) {
    // The guards wrap the routes alone: a path that names no route is no one's to refuse.
    plan.answer = impl_->fallback ? impl_->fallback(request) : empty_response(404);
    return plan;
  }

  std::string_view method = request.method;
  // HEAD is served by the GET row; a path with no GET row answers HEAD with 405.
  if (method == "HEAD") method = "GET";
  const Route* row = nullptr;
  for (const Route* r : entry->rows) {
    if (r->method == method) row = r;
  }
  // When the method has no row, the guard of the first-registered row decides, so a refused caller
  // gets the guard's answer before any 405 could list the path's methods.
  if (auto refusal = impl_->run_guard(request, row ? row->guard : entry->rows.front()->guard)) {
    plan.answer = std::move(*refusal);
    return plan;
  }
  if (row == nullptr) {
    Response r = empty_response(405);
    r.headers.add("allow", allow_header(*entry));
    plan.answer = std::move(r);
    return plan;
  }

  // Runs its body at most once, since parse_pattern allows one parameter. param_name is set before
  // decoding, so it is filled even when the 400 goes back.
  for (const auto& seg : entry->segments) {
    if (!seg.param) continue;
    request.param_name = seg.text;
    auto decoded = percent_decode(raw_param);
    if (!decoded || !is_well_formed_utf8(*decoded)) {
      plan.answer = text_response(400, "Invalid URL: Invalid UTF-8 in `" + seg.text + "`");
      return plan;
    }
    request.param = std::move(*decoded);
  }

  // Only JSON-body rows check the content type, and a missing header is refused like a wrong one.
  if (row->body == BodyKind::json) {
    auto type = request.headers.first("content-type");
    if (!type || !accepts_json_content_type(*type)) {
      plan.answer = text_response(415, "Expected request with `Content-Type: application/json`");
      return plan;
    }
  }
  if (row->one_at_a_time) {
    const auto& taken = impl_->turns.at(row);
    // exchange sets the flag and gives its old value: true means another request holds the turn,
    // so this one gets 409 with the route's text. Otherwise the Turn in hold clears the flag once
    // the last copy of the plan is gone.
    if (taken->exchange(true)) {
      plan.answer = api_error_response(conflict_error(*row->one_at_a_time));
      return plan;
    }
    plan.hold = std::make_shared<const Turn>(taken);
  }
  plan.route = row;
  plan.body_limit = row->body_limit;
  return plan;
}

void log_request_failure(const Request& request, std::string_view error) {
  log_event(LogLevel::error, "tavro_meeting", "request failed",
            {{"error", std::string(error)}, {"path", loggable_target(request.path)}});
}

bool Router::runs_inline(const Request& request) const {
  std::string_view method = request.method;
  if (method == "HEAD") method = "GET";
  // A path the full match would accept in another spelling simply goes to the pool.
  for (const Route* row : impl_->inline_rows) {
    if (row->method == method && row->path == request.path) return true;
  }
  return false;
}

Response Router::run(Request& request, const Plan& plan, bool body_too_long) const {
  // A settled answer is copied out, since the plan is const.
  if (plan.answer) return *plan.answer;
  // The 413 applies only to rows that read a body; a bodiless row runs its handler even when the
  // body was too long.
  if (body_too_long && plan.route->body != BodyKind::none) {
    return text_response(413, "Failed to buffer the request body: length limit exceeded");
  }
  // A handler's error becomes an API error answer. An escaping exception is logged with its text
  // and becomes an empty 500.
  try {
    auto result = plan.route->handler(request);
    if (result.has_value()) return std::move(*result);
    return api_error_response(result.error());
  } catch (const std::exception& e) {
    log_request_failure(request, e.what());
  } catch (...) {
    log_request_failure(request, "unknown exception");
  }
  return empty_response(500);
}

Response Router::handle(Request& request) const {
  Plan p = plan(request);
  // The body is already whole, so its size is compared with the plan's limit; a settled plan has
  // no route and skips the check.
  bool too_long = p.route != nullptr && request.body.size() > p.body_limit;
  return run(request, p, too_long);
}

std::vector<std::pair<std::string, std::vector<std::string>>> Router::table() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& e : impl_->paths) {
    std::vector<std::string> methods;
    for (const Route* r : e.rows) methods.push_back(r->method);
    out.emplace_back(e.pattern, std::move(methods));
  }
  return out;
}

std::vector<const Route*> Router::routes() const {
  std::vector<const Route*> out;
  out.reserve(impl_->routes.size());
  for (const auto& r : impl_->routes) out.push_back(r.get());
  return out;
}

void split_target(std::string_view target, std::string& path, std::string& query) {
  // Splits at the first '?': "/r?x=1?y" gives path "/r" and query "x=1?y", "?a" gives "/" and "a",
  // and a target without '?' gives an empty query.
  auto q = target.find('?');
  std::string_view p = target.substr(0, q);
  path.assign(p.empty() ? std::string_view("/") : p);
  query.assign(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));
}

bool accepts_json_content_type(std::string_view value) {
  // A control character other than tab, or any byte above 0x7e, refuses the value outright.
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  auto is_token = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
  };
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  };
  // Everything from the first ';' on is ignored. Only trailing blanks are trimmed, so a leading
  // blank fails the token check.
  auto semi = value.find(';');
  std::string_view essence = value.substr(0, semi);
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) {
    essence.remove_suffix(1);
  }
  auto slash = essence.find('/');
  // Needs text on both sides of the first '/'; a second '/' fails the token check below.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size()) return false;
  for (std::size_t i = 0; i < essence.size(); ++i) {
    if (i != slash && !is_token(essence[i])) return false;
  }
  std::string type = lower(essence.substr(0, slash));
  std::string subtype = lower(essence.substr(slash + 1));
  if (type != "application") return false;
  // "application/vnd.x+json" passes; "application/+json" fails because the subtype must be longer
  // than "+json".
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

}  // namespace tavro
