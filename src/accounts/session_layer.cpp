/*
 * Runs the session check for each request. Exempt paths go on untouched. Otherwise the cookie is
 * resolved to a stored user, decide_session picks an outcome, and each refusal becomes a JSON
 * error with a status and a machine-readable code. An allowed request leaves with current_user and
 * actor filled from the stored user, so this must run before handlers that read them.
 */
#include "accounts/session_layer.hpp"

#include <nlohmann/json.hpp>

#include "accounts/session_rules.hpp"
#include "accounts/sessions.hpp"
#include "http/api_errors.hpp"
#include "store/acting_user.hpp"

namespace tavro {

Response coded_error_response(std::uint16_t status, std::string_view message,
                              std::string_view code) {
  return json_response(status, answer_text({{"error", message}, {"code", code}}));
}

std::optional<Response> session_guard(const AppState& state, Request& request) {
  const std::string& path = request.path;
  if (is_session_exempt(path)) return std::nullopt;
  auto user = lookup_session_user(state, request.headers);
  if (!user) return api_error_response(user.error());
  std::optional<Word<Role>> role;
  if (*user) role = (*user)->role;
  switch (decide_session(request.method, path, role, request.headers.first("content-type"))) {
    case SessionDecision::pass_through:
    case SessionDecision::allow:
      break;
    case SessionDecision::unauthenticated:
      return coded_error_response(401, "Sesi berakhir. Silakan masuk lagi", "unauthenticated");
    case SessionDecision::csrf:
      return coded_error_response(415, "Permintaan harus berformat JSON", "csrf");
    case SessionDecision::forbidden:
      return coded_error_response(403, "Akun Anda tidak memiliki akses ke fitur ini", "forbidden");
  }
  // Reaching here means the decision was allow, so *user holds a user. pass_through cannot occur
  // because exempt paths returned above, and allow needs a role.
  const User& u = **user;
  request.current_user = CurrentUser{u.id, u.email, u.name, u.role};
  request.actor = ActingUser::signed_in(u.name, u.email).current_actor();
  return std::nullopt;
}

}  // namespace tavro
