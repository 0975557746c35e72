/*
 * Registers users and API tokens with the record codec and derives a token's status for display.
 * api_token_view starts from to_value over the ApiToken table, then drops hash and adds the status
 * that token_status computes for the given time.
 */
#include "records/user.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<User> {
  using T = User;
  static constexpr std::string_view name = "User";
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("email", &T::email),
      req("name", &T::name),
      req("role", &T::role),
      dflt("password_hash", &T::password_hash),
      req("active", &T::active),
      req("created_at", &T::created_at),
      dflt("last_login", &T::last_login),
      dflt("provider", &T::provider),
  };
};

template <>
struct Record<ApiToken> {
  using T = ApiToken;
  static constexpr std::string_view name = "ApiToken";
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("name", &T::name),
      req("prefix", &T::prefix),
      req("hash", &T::hash),
      req("scopes", &T::scopes),
      req("created_at", &T::created_at),
      dflt("last_used_at", &T::last_used_at),
      opt("expires_at", &T::expires_at),
      opt("revoked_at", &T::revoked_at),
  };
};

JsonResult<User> decode_user(std::string_view text) { return read_text<User>(text); }
ApiTokenStatus token_status(std::optional<std::int64_t> expires_at,
                            std::optional<std::int64_t> revoked_at, std::int64_t now) {
  // Revocation is checked first, so a token that is both revoked and past its expiry reads as
  // revoked.
  if (revoked_at) return ApiTokenStatus::revoked;
  // The bound is inclusive: with expires_at = 100, now = 100 gives expired and now = 99 gives
  // active. A token without expires_at never becomes expired by time.
  if (expires_at && *expires_at <= now) return ApiTokenStatus::expired;
  return ApiTokenStatus::active;
}
ApiTokenStatus api_token_status(const ApiToken& token, std::int64_t now) {
  return token_status(token.expires_at, token.revoked_at, now);
}
nlohmann::json api_token_view(const ApiToken& token, std::int64_t now) {
  nlohmann::json v = to_value(token);
  v.erase("hash");
  v["status"] = word_text(api_token_status(token, now));
  return v;
}

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::User)
TAVRO_RECORD_CODEC(tavro::ApiToken)
