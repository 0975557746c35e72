/*
 * Carries out Zoom REST calls for one connection: a registry maps connection ids to Connection
 * records, a token cache maps them to access tokens along with the credentials they were issued
 * for, and zoom_send joins the two into one authorized HTTP request. access_token reuses a cached
 * token only while the account id, client id and secret still match and more than 60 seconds
 * remain; otherwise it asks the token endpoint with the account_credentials grant. Failures become
 * ZoomError values, status 0 when no usable answer came and a real or assigned status otherwise,
 * with messages picked by status or from a scope list in Zoom's error text. The other helpers
 * parse ids, scope lists, Retry-After headers and token refusals.
 */
#include "zoom/zoom_client.hpp"

#include <charconv>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "core/decimal.hpp"
#include "core/unicode.hpp"
#include "records/json.hpp"
#include "records/json_members.hpp"

namespace tavro {
namespace {

constexpr std::string_view kZoomMissingConnection =
    "Koneksi akun Zoom belum tersedia; hubungkan ulang akun ini";
constexpr std::int64_t kDefaultTokenLifetime = 3600;
constexpr std::int64_t kTokenRenewMargin = 60;

// Clamps instead of wrapping: now plus an expires_in near INT64_MAX gives INT64_MAX, so a huge
// lifetime never turns into an expiry in the past.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// A body that is no JSON counts as an empty one.
nlohmann::json json_or_empty(std::string_view body) {
  auto parsed = parse_json(body);
  return parsed ? std::move(*parsed) : nlohmann::json();
}

// A 429 carries a 60-second retry hint, a 5xx keeps Zoom's status, and every other refusal, a 400
// for instance, is reported as 401 with a message built from the body.
ZoomError token_refusal(std::uint16_t status, const std::string& body) {
  if (status == 429) {
    return ZoomError("Batas permintaan token Zoom tercapai; coba lagi sebentar lagi", 60, 429);
  }
  if (status >= 500) {
    return ZoomError("Layanan otorisasi Zoom sedang bermasalah; coba lagi", 0, status);
  }
  return ZoomError(token_credential_message(json_or_empty(body)), 0, 401);
}

HttpClient* client_of(const AppState& state) {
  // Null when the state has no Zoom part; access_token turns that into the no-answer error.
  return state.zoom ? state.zoom->http.get() : nullptr;
}

// Held lock from the look-up until the new token is stored, so at most one token request runs
// at a time and a caller that waited finds the fresh token.
ZoomResult<std::string> access_token(const AppState& state, const Connection& connection) {
  TokenCache& cache = state.zoom->tokens;
  std::lock_guard lock(cache.mutex);
  auto it = cache.tokens.find(connection.id);
  // All three credentials must match, so a connection edited under the same id never reuses a
  // token issued for the old ones.
  if (it != cache.tokens.end() && it->second.account_id == connection.account_id &&
      it->second.client_id == connection.client_id &&
      it->second.client_secret == connection.client_secret &&
      it->second.expires_at > saturating_add(state.clock.now_unix(), kTokenRenewMargin)) {
    return it->second.access_token;
  }

  HttpClient* http = client_of(state);
  if (http == nullptr) return zoom_no_answer_error("no outbound HTTP client");
  HttpRequest request;
  request.method = "POST";
  request.url = state.zoom->oauth_url;
  request.basic_auth = BasicAuth{connection.client_id, connection.client_secret};
  form_body(request,
            {{"grant_type", "account_credentials"}, {"account_id", connection.account_id}});
  HttpResponse response = http->send(request);
  // A transport failure is logged and reported as status 0, since whether a token was issued is
  // unknown.
  if (!response.answered()) return zoom_no_answer_error(response.error);

  if (response.status < 200 || response.status > 299) {
    return token_refusal(response.status, response.body);
  }
  auto parsed = parse_json(response.body);
  // A 2xx body that is not JSON is also status 0, with the parse error in the log event.
  if (!parsed) return zoom_no_answer_error("token answer is not JSON: " + parsed.error().text());
  const auto token = json_text(json_member(*parsed, "access_token"));
  // A 2xx answer without a string access_token is treated as a credential refusal (401).
  if (!token) {
    return ZoomError("Otorisasi Zoom gagal; periksa kredensial dan aktivasi aplikasi", 0, 401);
  }
  const std::int64_t lifetime =
      json_i64(json_member(*parsed, "expires_in")).value_or(kDefaultTokenLifetime);
  CachedToken entry{*token, saturating_add(state.clock.now_unix(), lifetime), connection.account_id,
                    connection.client_id, connection.client_secret};
  // Overwrites any entry under this id, including one kept for older credentials.
  cache.tokens[connection.id] = entry;
  return entry.access_token;
}

// Lowercase letters, ':' and '_' only; a digit, an uppercase letter or '.' disqualifies the whole
// piece.
bool is_scope_char(char c) { return (c >= 'a' && c <= 'z') || c == ':' || c == '_'; }

ZoomError api_refusal(std::uint16_t status, const HttpResponse& response) {
  // Read for every status and 60 when the header is absent, so non-429 errors carry a retry hint
  // too.
  std::int64_t retry_after = parse_retry_after(response.headers.first("retry-after"));
  nlohmann::json body = json_or_empty(response.body);
  if (const auto message = json_text(json_member(body, "message"))) {
    const std::string& text = *message;
    // Code 4711 or the word "scopes" in the message marks a missing-scope refusal.
    const bool scope_code = json_i64(json_member(body, "code")) == 4711;
    if (scope_code || text.find("scopes") != std::string::npos) {
      std::string names = zoom_scope_names(text);
      // Without a well-formed name in brackets, the status-based text below is used instead.
      if (!names.empty()) {
        // Reported as 403 with no retry hint, whatever status Zoom sent.
        return ZoomError("Aplikasi Zoom belum memiliki scope: " + names +
                             ". Tambahkan di Zoom Marketplace, lalu uji ulang koneksi",
                         0, 403);
      }
    }
  }
  std::string text;
  switch (status) {
    case 400:
      text =
          "Zoom menolak permintaan. Periksa pengaturan meeting, kebijakan akun, dan alternative "
          "host";
      break;
    case 401:
    case 403:
      text = "Akses Zoom ditolak. Periksa kredensial, scope, dan izin akun";
      break;
    case 404:
      text = "Meeting atau pengguna tidak ditemukan di Zoom";
      break;
    case 429:
      text = "Batas API Zoom tercapai; pekerjaan akan dicoba kembali";
      break;
    default:
      text = "Layanan Zoom bermasalah; hasil perlu diverifikasi";
  }
  // Zoom's own message text is not passed on; only the scope names above reach the user.
  return ZoomError(std::move(text), retry_after, status);
}

}  // namespace

void put_zoom_client(const AppState& state, Connection connection) {
  // The cached token is dropped first, and forget_zoom_token releases its lock before the registry
  // lock is taken, so the next call fetches a token with the new credentials.
  forget_zoom_token(state, connection.id);
  ConnectionRegistry& registry = state.zoom->registry;
  std::unique_lock lock(registry.mutex);
  // The key is copied out before the connection is moved into the map.
  std::string id = connection.id;
  registry.connections.insert_or_assign(std::move(id), std::move(connection));
}

ZoomResult<Connection> zoom_client_for(const AppState& state, std::string_view connection_id) {
  const ConnectionRegistry& registry = state.zoom->registry;
  // A shared lock lets look-ups run together; put_zoom_client's unique lock waits for them.
  std::shared_lock lock(registry.mutex);
  auto it = registry.connections.find(std::string(connection_id));
  if (it == registry.connections.end())
    return ZoomError(std::string(kZoomMissingConnection), 0, 403);
  // Returned by value, so the caller keeps the record after the lock is released and after later
  // put_zoom_client calls.
  return it->second;
}

bool registry_has_connection(const AppState& state, std::string_view connection_id) {
  return registry_has_connection(state.zoom->registry, std::string(connection_id));
}

void forget_zoom_token(const AppState& state, std::string_view connection_id) {
  TokenCache& cache = state.zoom->tokens;
  std::lock_guard lock(cache.mutex);
  cache.tokens.erase(std::string(connection_id));
}

ZoomResult<nlohmann::json> zoom_send(const AppState& state, const Connection& connection,
                                     std::string_view method, std::string_view path,
                                     const ZoomQuery& query,
                                     const std::optional<nlohmann::json>& body) {
  // Token errors are returned unchanged, so a refused credential surfaces as 401 and a missing
  // answer as 0 before any API call is made.
  auto token = access_token(state, connection);
  if (!token) return token.error();

  HttpClient* http = client_of(state);
  HttpRequest request;
  request.method = std::string(method);
  request.url = state.zoom->api_base + std::string(path);
  // The pairs follow the '?' in their given order.
  if (!query.empty()) request.url += "?" + form_encode(query);
  request.headers.add("Authorization", "Bearer " + *token);
  if (body) json_body(request, dump_json(*body));
  HttpResponse response = http->send(request);
  if (!response.answered()) return zoom_no_answer_error(response.error);

  // The call is not repeated: the next call of this connection fetches a new token.
  if (response.status == 401) forget_zoom_token(state, connection.id);

  if (response.status >= 200 && response.status <= 299) {
    // A 204 or a blank 2xx body becomes an empty object, so every success reaches the caller as
    // JSON.
    if (response.status == 204 || is_blank(response.body)) {
      return nlohmann::json::object();
    }
    auto parsed = parse_json(response.body);
    // A non-blank 2xx body that is not JSON counts as dropped (status 0): Zoom may have acted, but
    // the result is unknown.
    if (!parsed) return zoom_dropped_message();
    return std::move(*parsed);
  }
  return api_refusal(response.status, response);
}

ZoomResult<nlohmann::json> zoom_request(const AppState& state, const Host& host,
                                        std::string_view method, std::string_view path,
                                        const ZoomQuery& query,
                                        const std::optional<nlohmann::json>& body) {
  // The connection is looked up on every call, so a replaced registry entry takes effect on the
  // next request.
  auto connection = zoom_client_for(state, host.connection_id);
  if (!connection) return connection.error();
  return zoom_send(state, *connection, method, path, query, body);
}

std::optional<std::string> json_id_text(const nlohmann::json& value) {
  const auto* id = json_member(value, "id");
  if (id == nullptr) return std::nullopt;
  // A string id and a numeric id give the same text, for example "85012345678" and 85012345678;
  // negative integers and fractions give none.
  if (id->is_string()) return id->get<std::string>();
  if (id->is_number_unsigned()) return std::to_string(id->get<std::uint64_t>());
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
    return std::to_string(id->get<std::int64_t>());
  }
  return std::nullopt;
}

std::vector<std::string> filter_scope_tokens(const std::vector<std::string_view>& pieces) {
  std::vector<std::string> kept;
  for (std::string_view piece : pieces) {
    std::string_view name = trim_white_space(piece);
    // Empty pieces, as from "[]" or ", ,", and names over 79 characters are skipped.
    if (name.empty() || name.size() > 79) continue;
    bool well_formed = true;
    for (char c : name) well_formed = well_formed && is_scope_char(c);
    if (well_formed) kept.emplace_back(name);
  }
  return kept;
}

std::string zoom_scope_names(std::string_view message) {
  // Only the first bracketed list counts: in "x [a:b] y [c:d]" the result is "a:b".
  auto open = message.find('[');
  if (open == std::string_view::npos) return {};
  std::string_view rest = message.substr(open + 1);
  auto close = rest.find(']');
  if (close == std::string_view::npos) return {};
  std::string_view list = rest.substr(0, close);
  std::vector<std::string_view> pieces;
  // Splits on every comma and keeps the last piece even without one after it, so "[a:b, c_d]"
  // gives "a:b" and " c_d", trimmed later.
  for (;;) {
    auto comma = list.find(',');
    pieces.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  std::string joined;
  for (const auto& name : filter_scope_tokens(pieces)) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

std::int64_t parse_retry_after(std::optional<std::string_view> header) {
  constexpr std::int64_t kDefault = 60;
  if (!header) return kDefault;
  std::string_view text = *header;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // Any byte other than a tab or printable ASCII rejects the whole header.
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7e))) return kDefault;
  }
  // "120" gives 120; a date or a number that does not fit falls back to 60.
  return parse_signed_decimal(text).value_or(kDefault);
}

std::string token_credential_message(const nlohmann::json& body) {
  std::string error = json_text(json_member(body, "error")).value_or("");
  std::string reason = json_text(json_member(body, "reason")).value_or("");
  std::string clean;
  for (char c : reason) {
    // Keeps at most 120 printable ASCII characters; other bytes are dropped, not replaced.
    if (clean.size() == 120) break;
    if (c >= 0x20 && c <= 0x7e) clean += c;
  }
  // Lowered so that both "Invalid Account ID" and "account" pick the account message.
  std::string lower = to_lower_full(clean);

  std::string text;
  // The order matters: invalid_client wins even when the reason also mentions the account.
  if (error == "invalid_client") {
    text =
        "Client ID atau Client Secret salah. Salin ulang dari halaman App Credentials aplikasi "
        "Server-to-Server OAuth";
  } else if (lower.find("account") != std::string::npos) {
    text =
        "Account ID salah atau bukan milik aplikasi ini. Salin ulang Account ID dari halaman App "
        "Credentials";
  } else if (error == "unauthorized_client" || error == "unsupported_grant_type") {
    text =
        "Aplikasi ini bukan tipe Server-to-Server OAuth atau belum diaktifkan. Buat aplikasi "
        "Server-to-Server OAuth dan klik Activate your app";
  } else {
    text =
        "Kredensial ditolak Zoom. Periksa Account ID, Client ID, Client Secret, dan pastikan "
        "aplikasi Server-to-Server OAuth sudah diaktifkan";
  }
  // The cleaned reason is appended so the user sees what Zoom said.
  if (!clean.empty()) text += " (Zoom: " + clean + ")";
  return text;
}

}  // namespace tavro
