/*
 * Field tables for mail and single sign-on settings and their input forms, plus views that hide
 * stored credentials behind a flag. Stored and input forms differ only in what may be left out.
 * SmtpInput lets "password" be absent or null, and ProviderInput lets "client_secret" take its
 * default, while the stored Smtp and Provider require them. The views start from the generic value
 * form and replace the credential member with a boolean.
 */
#include "records/settings.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Smtp> {
  using T = Smtp;
  static constexpr std::string_view name = "Smtp";
  static constexpr auto fields = std::tuple{
      req("enabled", &T::enabled),
      req("host", &T::host),
      req("port", &T::port),
      req("security", &T::security),
      req("username", &T::username),
      req("password", &T::password),
      req("from_email", &T::from_email),
      req("from_name", &T::from_name),
  };
};

template <>
struct Record<SmtpInput> {
  using T = SmtpInput;
  static constexpr std::string_view name = "SmtpInput";
  // password is opt here, while Smtp requires it.
  static constexpr auto fields = std::tuple{
      req("enabled", &T::enabled),
      req("host", &T::host),
      req("port", &T::port),
      req("security", &T::security),
      req("username", &T::username),
      opt("password", &T::password),
      req("from_email", &T::from_email),
      req("from_name", &T::from_name),
  };
};

template <>
struct Record<TestInput> {
  using T = TestInput;
  static constexpr std::string_view name = "TestInput";
  static constexpr auto fields = std::tuple{req("to", &T::to)};
};

template <>
struct Record<Provider> {
  using T = Provider;
  static constexpr std::string_view name = "Provider";
  static constexpr auto fields = std::tuple{
      req("enabled", &T::enabled),
      req("client_id", &T::client_id),
      req("client_secret", &T::client_secret),
      dflt("tenant", &T::tenant),
  };
};

template <>
struct Record<ProviderInput> {
  using T = ProviderInput;
  static constexpr std::string_view name = "ProviderInput";
  // client_secret is dflt with no make function, so an absent key reads as the value-initialised
  // member.
  static constexpr auto fields = std::tuple{
      req("enabled", &T::enabled),
      req("client_id", &T::client_id),
      dflt("client_secret", &T::client_secret),
      dflt("tenant", &T::tenant),
  };
};

template <>
struct Record<SsoSettings> {
  using T = SsoSettings;
  static constexpr std::string_view name = "SsoSettings";
  static constexpr auto fields = std::tuple{
      req("google", &T::google),
      req("microsoft", &T::microsoft),
      req("allowed_domains", &T::allowed_domains),
      req("auto_create", &T::auto_create),
      req("default_role", &T::default_role),
  };
};

template <>
struct Record<SsoInput> {
  using T = SsoInput;
  static constexpr std::string_view name = "SsoInput";
  static constexpr auto fields = std::tuple{
      req("google", &T::google),
      req("microsoft", &T::microsoft),
      req("allowed_domains", &T::allowed_domains),
      req("auto_create", &T::auto_create),
      req("default_role", &T::default_role),
  };
};

Smtp default_smtp() { return Smtp{}; }

// The "organizations" tenant is set only here. A stored Provider without "tenant" reads the
// member's plain default instead, since its dflt has no make function.
SsoSettings default_sso_settings() {
  SsoSettings s;
  s.microsoft.tenant = "organizations";
  return s;
}

JsonResult<SsoSettings> decode_sso_settings(std::string_view text) {
  return read_text<SsoSettings>(text);
}
// "password" is dropped and has_password reports whether one is stored, true for any non-empty
// value. sso_provider_view does the same with client_secret and has_secret.
nlohmann::json smtp_view(const Smtp& smtp) {
  nlohmann::json v = to_value(smtp);
  v.erase("password");
  v["has_password"] = !smtp.password.empty();
  return v;
}
nlohmann::json sso_provider_view(const Provider& provider) {
  nlohmann::json v = to_value(provider);
  v.erase("client_secret");
  v["has_secret"] = !provider.client_secret.empty();
  return v;
}

}  // namespace tavro

// Each type with a table here needs its instantiation, so code that sees only the declarations in
// records/json.hpp can link against them.
TAVRO_RECORD_CODEC(tavro::Smtp)
TAVRO_RECORD_CODEC(tavro::SmtpInput)
TAVRO_RECORD_CODEC(tavro::TestInput)
TAVRO_RECORD_CODEC(tavro::Provider)
TAVRO_RECORD_CODEC(tavro::ProviderInput)
TAVRO_RECORD_CODEC(tavro::SsoSettings)
TAVRO_RECORD_CODEC(tavro::SsoInput)
