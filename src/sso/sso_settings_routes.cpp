/*
 * Serves and updates the single sign-on settings for session administrators. The GET view reads
 * the stored settings and adds callback addresses built from the request's base URL. The PATCH
 * validates the body and merges it with the stored item inside one write transaction. It then
 * writes the item with an audit entry and answers with a fresh view. Typed client secrets are
 * sealed before storage, and an empty secret field keeps the stored one.
 */
#include "sso/sso_settings_routes.hpp"

#include "core/unicode.hpp"
#include "http/base_url.hpp"
#include "http/json_body.hpp"
#include "sso/sso_settings.hpp"
#include "state/oauth_endpoints.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

constexpr std::string_view kRoleRefused = "Peran otomatis harus operator atau pemohon";
constexpr std::string_view kDomainRefused = "Domain tidak valid, contoh: kantor.co.id";
constexpr std::string_view kClientIdMissing =
    "Client ID wajib diisi untuk penyedia yang diaktifkan";
constexpr std::string_view kSecretMissing =
    "Client secret wajib diisi untuk penyedia yang diaktifkan";
constexpr std::string_view kTenantRefused =
    "Tenant Microsoft harus berupa ID direktori (GUID), nama domain, common, organizations, "
    "atau consumers";

}  // namespace

Result<nlohmann::json> sso_settings_view(const AppState& state, const Headers& headers) {
  auto settings = get_sso_settings(*state.pool);
  if (!settings) return settings.error();
  // The callback addresses are built from how this request reached the app, taking the trusted
  // proxy setting into account.
  std::string base = request_base_url(state.cookie_secure, state.trusted_proxy, headers);
  return nlohmann::json{
      {"google", sso_provider_view(settings->google)},
      {"microsoft", sso_provider_view(settings->microsoft)},
      {"allowed_domains", settings->allowed_domains},
      {"auto_create", settings->auto_create},
      {"default_role", settings->default_role},
      {"redirect_uris",
       {{"google", base + "/api/auth/sso/google/callback"},
        {"microsoft", base + "/api/auth/sso/microsoft/callback"}}},
  };
}

// Trims each entry, drops leading '@', lower-cases it and skips entries left empty: "
// @Kantor.co.id " becomes "kantor.co.id".
std::vector<std::string> normalize_allowed_domains(const std::vector<std::string>& typed) {
  std::vector<std::string> out;
  for (const std::string& entry : typed) {
    std::string_view d = trim_white_space(entry);
    while (!d.empty() && d.front() == '@') d.remove_prefix(1);
    if (d.empty()) continue;
    out.push_back(to_lower_full(d));
  }
  return out;
}

Result<Provider> validate_sso_input(const Vault& vault, const ProviderInput& input,
                                    std::string_view stored_secret, bool microsoft) {
  // An enabled provider needs a client id; a disabled one may be saved without one.
  std::string_view client_id = trim_white_space(input.client_id);
  if (input.enabled && client_id.empty()) return bad_input_error(std::string(kClientIdMissing));
  // An empty typed secret keeps the stored sealed value; a typed one is trimmed and then sealed.
  // So an enabled provider with neither a stored nor a typed secret is refused.
  std::string secret = input.client_secret.empty()
                           ? std::string(stored_secret)
                           : seal_secret(vault, trim_white_space(input.client_secret));
  if (input.enabled && secret.empty()) return bad_input_error(std::string(kSecretMissing));
  std::string tenant(trim_white_space(input.tenant));
  // Only Microsoft input has its tenant checked, and an empty tenant is accepted.
  if (microsoft && !tenant.empty() && !is_valid_tenant(tenant)) {
    return bad_input_error(std::string(kTenantRefused));
  }
  return Provider{input.enabled, std::string(client_id), std::move(secret), std::move(tenant)};
}

Result<Response> handle_get_sso(const AppState& state, Request& request) {
  auto view = sso_settings_view(state, request.headers);
  if (!view) return view.error();
  return json_of(*view);
}

Result<Response> handle_update_sso(const AppState& state, Request& request) {
  auto in = read_json_body<SsoInput>(request);
  if (!in) return body_refusal_response(in.error());
  // Auto-created accounts may only get requester or operator as their role.
  if (!(in->default_role == Role::requester || in->default_role == Role::operator_)) {
    return bad_input_error(std::string(kRoleRefused));
  }
  std::vector<std::string> domains = normalize_allowed_domains(in->allowed_domains);
  // Each normalized domain needs a dot and no white space: "kantor" is refused.
  for (const std::string& d : domains) {
    if (d.find('.') == std::string::npos || contains_white_space(d)) {
      return bad_input_error(std::string(kDomainRefused));
    }
  }

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  // The stored item is read inside the write transaction, so the kept secrets are the ones current
  // at the write. A missing item starts from defaults; any other read error aborts.
  SsoSettings stored = default_sso_settings();
  if (auto read = get_item<SsoSettings>(*tx, "sso"); read) {
    stored = std::move(*read);
  } else if (!is_not_found(read.error())) {
    return read.error();
  }
  auto google = validate_sso_input(*state.vault, in->google, stored.google.client_secret, false);
  if (!google) return google.error();
  auto microsoft =
      validate_sso_input(*state.vault, in->microsoft, stored.microsoft.client_secret, true);
  if (!microsoft) return microsoft.error();

  // The whole item is replaced; the domains, auto_create and role come straight from the input.
  SsoSettings next{std::move(*google), std::move(*microsoft), std::move(domains), in->auto_create,
                   in->default_role};
  if (auto r = put_item(*tx, "sso", next); !r) return r.error();
  std::string detail = std::string("Google ") + (next.google.enabled ? "aktif" : "nonaktif") +
                       ", Microsoft " + (next.microsoft.enabled ? "aktif" : "nonaktif");
  if (auto r = insert_audit_entry(*tx, "Pengaturan login SSO diubah", detail, request.actor); !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  // Answers with the same view as GET, read again after the commit.
  return handle_get_sso(state, request);
}

void register_sso_settings_routes(Router& router, const AppState& state) {
  router.add({.method = "GET",
              .path = "/api/sso",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_get_sso)});
  router.add({.method = "PATCH",
              .path = "/api/sso",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_update_sso)});
}

}  // namespace tavro
