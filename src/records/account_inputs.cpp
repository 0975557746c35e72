/*
 * Tells the record codec how each account input is read from JSON. Each Record specialization
 * gives a name and a tuple of fields that pair a JSON key with a member, marked req, dflt or opt.
 * TAVRO_RECORD_CODEC then instantiates the codec for each type listed at the end.
 */
#include "records/account_inputs.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<SetupInput> {
  using T = SetupInput;
  static constexpr std::string_view name = "SetupInput";
  // org_name here and password in NewUser are the only fields marked dflt in these records.
  static constexpr auto fields = std::tuple{
      req("name", &T::name),
      req("email", &T::email),
      req("password", &T::password),
      dflt("org_name", &T::org_name),
  };
};

template <>
struct Record<LoginInput> {
  using T = LoginInput;
  static constexpr std::string_view name = "LoginInput";
  static constexpr auto fields = std::tuple{
      req("email", &T::email),
      req("password", &T::password),
  };
};

template <>
struct Record<ForgotInput> {
  using T = ForgotInput;
  static constexpr std::string_view name = "ForgotInput";
  static constexpr auto fields = std::tuple{
      req("email", &T::email),
  };
};

template <>
struct Record<ResetInput> {
  using T = ResetInput;
  static constexpr std::string_view name = "ResetInput";
  static constexpr auto fields = std::tuple{
      req("email", &T::email),
      req("code", &T::code),
      req("password", &T::password),
  };
};

template <>
struct Record<PasswordInput> {
  using T = PasswordInput;
  static constexpr std::string_view name = "PasswordInput";
  // The JSON key "new" maps to the member fresh.
  static constexpr auto fields = std::tuple{
      req("current", &T::current),
      req("new", &T::fresh),
  };
};

template <>
struct Record<NewUser> {
  using T = NewUser;
  static constexpr std::string_view name = "NewUser";
  static constexpr auto fields = std::tuple{
      req("name", &T::name),
      req("email", &T::email),
      req("role", &T::role),
      dflt("password", &T::password),
  };
};

template <>
struct Record<UserPatch> {
  using T = UserPatch;
  static constexpr std::string_view name = "UserPatch";
  // The only record here with no req field: all four members are marked opt.
  static constexpr auto fields = std::tuple{
      opt("name", &T::name),
      opt("role", &T::role),
      opt("active", &T::active),
      opt("password", &T::password),
  };
};

template <>
struct Record<NewToken> {
  using T = NewToken;
  static constexpr std::string_view name = "NewToken";
  // expires_in_days is opt, while name and scopes are req.
  static constexpr auto fields = std::tuple{
      req("name", &T::name),
      req("scopes", &T::scopes),
      opt("expires_in_days", &T::expires_in_days),
  };
};

}  // namespace tavro

// Written after the namespace closes, so each type is named with its full tavro:: qualification.
TAVRO_RECORD_CODEC(tavro::SetupInput)
TAVRO_RECORD_CODEC(tavro::LoginInput)
TAVRO_RECORD_CODEC(tavro::ForgotInput)
TAVRO_RECORD_CODEC(tavro::ResetInput)
TAVRO_RECORD_CODEC(tavro::PasswordInput)
TAVRO_RECORD_CODEC(tavro::NewUser)
TAVRO_RECORD_CODEC(tavro::UserPatch)
TAVRO_RECORD_CODEC(tavro::NewToken)
