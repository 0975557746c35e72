#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/status_words.hpp"

namespace tavro {

// A Zoom Server-to-Server OAuth app (kind `connection`); the secrets are sealed.
struct ConnectionRecord {
  std::string id;
  std::string name;
  std::string account_id;
  std::string client_id;
  std::string client_secret;
  std::string webhook_secret;
  Word<ConnectionSource> source;
  Word<ConnectionStatus> status;
  std::string error;
  std::int64_t last_checked = 0;
  std::int64_t users = 0;
  std::int64_t created_at = 0;

  friend bool operator==(const ConnectionRecord&, const ConnectionRecord&) = default;
};

// What the UI is shown of a connection: never the secrets. Answered only in the value form.
struct ConnectionView {
  std::string id;
  std::string name;
  std::string account_id;
  std::string client_id;  // masked
  bool has_webhook_secret = false;
  Word<ConnectionSource> source;
  Word<ConnectionStatus> status;
  std::string error;
  std::int64_t last_checked = 0;
  std::int64_t users = 0;
  std::int64_t created_at = 0;
};

// Body of POST and PATCH /api/connections.
struct ConnectionInput {
  std::string name;
  std::string account_id;
  std::string client_id;
  std::string client_secret;
  std::optional<std::string> webhook_secret;
};

// Body of POST /api/connections/{id}/users: the Zoom user ids to turn into hosts.
struct HostSelection {
  std::vector<std::string> users;
};

// Entries of the connections file.
struct ConfiguredHost {
  std::string id;
  std::string name;
  std::string email;
  std::string zoom_user_id;
  std::int64_t capacity = 0;
  std::string color = "#2f5fd0";
};

struct Connection {
  std::string id;
  std::string name;
  std::string account_id;
  std::string client_id;
  std::string client_secret;
  std::string webhook_secret;
  std::vector<ConfiguredHost> hosts;
};

std::string default_host_color();
// "••••" and the last four characters of the client id (all of it when shorter).
std::string mask_client_id(std::string_view client_id);
ConnectionView connection_view(const ConnectionRecord& record);
nlohmann::json connection_view_to_value(const ConnectionView& view);

JsonResult<Connection> decode_connection_entry(const nlohmann::json& value);
// The connections file: one JSON array of `Connection` objects.
JsonResult<std::vector<Connection>> decode_connections_file(std::string_view text);

}  // namespace tavro
