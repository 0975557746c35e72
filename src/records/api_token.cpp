/*
 * Maps ApiToken to JSON through a Record description, one entry per member under its JSON name,
 * and builds the text decoder on it. The two opt entries line up with the two std::optional
 * members.
 */
#include "records/api_token.hpp"

#include "records/record_codec.hpp"

namespace tavro {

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

JsonResult<ApiToken> decode_api_token(std::string_view text) { return read_text<ApiToken>(text); }

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::ApiToken)
