#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/status_words.hpp"

namespace tavro {

// Outgoing mail server (kind `setting`, id `smtp`); `password` is sealed.
struct Smtp {
  bool enabled = false;
  std::string host;
  std::uint16_t port = 587;
  std::string security = "starttls";  // starttls, tls, none
  std::string username;
  std::string password;
  std::string from_email;
  std::string from_name = "Tavro Meeting";

  friend bool operator==(const Smtp&, const Smtp&) = default;
};

// Body of PATCH /api/mail.
struct SmtpInput {
  bool enabled = false;
  std::string host;
  std::uint16_t port = 0;
  std::string security;
  std::string username;
  std::optional<std::string> password;
  std::string from_email;
  std::string from_name;
};

// Body of POST /api/mail/test.
struct TestInput {
  std::string to;
};

// One single sign-on provider as stored; `client_secret` is sealed.
struct Provider {
  bool enabled = false;
  std::string client_id;
  std::string client_secret;
  std::string tenant;

  friend bool operator==(const Provider&, const Provider&) = default;
};

// Single sign-on settings (kind `setting`, id `sso`).
struct SsoSettings {
  Provider google;
  Provider microsoft;
  std::vector<std::string> allowed_domains;
  bool auto_create = false;
  Word<Role> default_role = Role::requester;

  friend bool operator==(const SsoSettings&, const SsoSettings&) = default;
};

// One provider of the PATCH /api/sso body; the secret is in clear, empty when none was typed.
struct ProviderInput {
  bool enabled = false;
  std::string client_id;
  std::string client_secret;
  std::string tenant;
};

struct SsoInput {
  ProviderInput google;
  ProviderInput microsoft;
  std::vector<std::string> allowed_domains;
  bool auto_create = false;
  Word<Role> default_role;
};

Smtp default_smtp();
SsoSettings default_sso_settings();

JsonResult<SsoSettings> decode_sso_settings(std::string_view text);
// What the UI is shown: never the secrets, only whether one is set.
nlohmann::json smtp_view(const Smtp& smtp);
nlohmann::json sso_provider_view(const Provider& provider);

}  // namespace tavro
