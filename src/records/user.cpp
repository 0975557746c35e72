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

JsonResult<User> decode_user(std::string_view text) { return read_text<User>(text); }

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::User)
