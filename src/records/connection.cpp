/*
 * Describes the connection types to the shared codec. It also turns a stored connection record
 * into the view the UI gets: the client id is masked and the webhook secret becomes a flag. The
 * connections file is a JSON array of Connection entries, each with its configured hosts. It can
 * be decoded whole from text, or one entry at a time from a parsed value.
 */
#include "records/connection.hpp"

#include "core/unicode.hpp"
#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<ConnectionRecord> {
  using T = ConnectionRecord;
  static constexpr std::string_view name = "ConnectionRecord";
  // client_secret is a req entry, while webhook_secret, error, last_checked and users are dflt
  // entries over their empty or zero struct defaults.
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("name", &T::name),
      req("account_id", &T::account_id),
      req("client_id", &T::client_id),
      req("client_secret", &T::client_secret),
      dflt("webhook_secret", &T::webhook_secret),
      req("source", &T::source),
      req("status", &T::status),
      dflt("error", &T::error),
      dflt("last_checked", &T::last_checked),
      dflt("users", &T::users),
      req("created_at", &T::created_at),
  };
};

template <>
struct Record<ConnectionView> {
  using T = ConnectionView;
  static constexpr std::string_view name = "ConnectionView";
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("name", &T::name),
      req("account_id", &T::account_id),
      req("client_id", &T::client_id),
      req("has_webhook_secret", &T::has_webhook_secret),
      req("source", &T::source),
      req("status", &T::status),
      req("error", &T::error),
      req("last_checked", &T::last_checked),
      req("users", &T::users),
      req("created_at", &T::created_at),
  };
};

template <>
struct Record<ConnectionInput> {
  using T = ConnectionInput;
  static constexpr std::string_view name = "ConnectionInput";
  // Only name is a req entry; the credentials are dflt entries. webhook_secret is a std::optional,
  // so a body that leaves it out can be told apart from one that sends empty text.
  static constexpr auto fields = std::tuple{
      req("name", &T::name),
      dflt("account_id", &T::account_id),
      dflt("client_id", &T::client_id),
      dflt("client_secret", &T::client_secret),
      dflt("webhook_secret", &T::webhook_secret),
  };
};

template <>
struct Record<HostSelection> {
  using T = HostSelection;
  static constexpr std::string_view name = "HostSelection";
  static constexpr auto fields = std::tuple{
      req("users", &T::users),
  };
};

template <>
struct Record<ConfiguredHost> {
  using T = ConfiguredHost;
  static constexpr std::string_view name = "ConfiguredHost";
  // The same "#2f5fd0" literal appears here, in the struct initializer and in default_host_color.
  // Changing the default means changing all three.
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("name", &T::name),
      req("email", &T::email),
      req("zoom_user_id", &T::zoom_user_id),
      req("capacity", &T::capacity),
      dflt("color", &T::color, [] { return std::string("#2f5fd0"); }),
  };
};

template <>
struct Record<Connection> {
  using T = Connection;
  static constexpr std::string_view name = "Connection";
  // A file entry may leave out name, webhook_secret and hosts. id and the three credentials are
  // req entries.
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      dflt("name", &T::name),
      req("account_id", &T::account_id),
      req("client_id", &T::client_id),
      req("client_secret", &T::client_secret),
      dflt("webhook_secret", &T::webhook_secret),
      dflt("hosts", &T::hosts),
  };
};

std::string default_host_color() { return "#2f5fd0"; }

std::string mask_client_id(std::string_view client_id) {
  // The four U+2022 bullets take twelve bytes in UTF-8.
  std::string out = "\u2022\u2022\u2022\u2022";
  // Characters, not bytes: the tail must stay valid UTF-8.
  std::size_t count = char_count(client_id);
  // For example, "abc" gives the bullets plus "abc", and "ABCDEFGH" gives the bullets plus "EFGH".
  if (count <= 4) return out + std::string(client_id);
  return out + std::string(char_suffix(client_id, 4));
}

ConnectionView connection_view(const ConnectionRecord& r) {
  // Aggregate initialization is positional, so this list must follow ConnectionView's member
  // order. client_secret is dropped, and webhook_secret becomes has_webhook_secret, true whenever
  // the secret is non-empty.
  return ConnectionView{r.id,
                        r.name,
                        r.account_id,
                        mask_client_id(r.client_id),
                        !r.webhook_secret.empty(),
                        r.source,
                        r.status,
                        r.error,
                        r.last_checked,
                        r.users,
                        r.created_at};
}
nlohmann::json connection_view_to_value(const ConnectionView& view) { return to_value(view); }

// Reads one entry from an already parsed JSON value rather than from text.
JsonResult<Connection> decode_connection_entry(const nlohmann::json& value) {
  return read_value<Connection>(value);
}
// read_text for the vector type is explicitly instantiated at the end of this file.
JsonResult<std::vector<Connection>> decode_connections_file(std::string_view text) {
  return read_text<std::vector<Connection>>(text);
}

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::ConnectionRecord)
TAVRO_RECORD_CODEC(tavro::ConnectionView)
TAVRO_RECORD_CODEC(tavro::ConnectionInput)
TAVRO_RECORD_CODEC(tavro::HostSelection)
TAVRO_RECORD_CODEC(tavro::ConfiguredHost)
TAVRO_RECORD_CODEC(tavro::Connection)
template tavro::JsonResult<std::vector<tavro::Connection>>
    tavro::read_text<std::vector<tavro::Connection>>(std::string_view);
