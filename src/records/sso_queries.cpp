/*
 * Maps the query strings of the two single sign-on routes onto their structs through read_query.
 * Every key is marked opt, matching the std::optional members. Both decoders simply forward to
 * read_query, whose BodyResult carries either the filled struct or the error.
 */
#include "records/sso_queries.hpp"

#include "records/query_reader.hpp"

namespace tavro {

template <>
struct Record<SsoStartQuery> {
  using T = SsoStartQuery;
  static constexpr std::string_view name = "SsoStartQuery";
  static constexpr auto fields = std::tuple{opt("purpose", &T::purpose)};
};

template <>
struct Record<SsoCallbackQuery> {
  using T = SsoCallbackQuery;
  static constexpr std::string_view name = "SsoCallbackQuery";
  static constexpr auto fields = std::tuple{
      opt("state", &T::state),
      opt("code", &T::code),
      opt("error", &T::error),
      opt("error_description", &T::error_description),
  };
};

BodyResult<SsoStartQuery> decode_sso_start_query(std::string_view query) {
  return read_query<SsoStartQuery>(query);
}

BodyResult<SsoCallbackQuery> decode_sso_callback_query(std::string_view query) {
  return read_query<SsoCallbackQuery>(query);
}

}  // namespace tavro
