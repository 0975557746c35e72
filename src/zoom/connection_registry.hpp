#pragma once

#include <string>
#include <vector>

#include <boost/system/result.hpp>

#include "core/api_error.hpp"
#include "records/connection.hpp"
#include "state/app_state.hpp"
#include "store/vault.hpp"

namespace tavro {

inline constexpr std::string_view kBadConnectionConfig =
    "Invalid, placeholder, or duplicate Zoom connection configuration";
inline constexpr std::string_view kBadHostConfig = "Invalid or duplicate host configuration";

// The failure of reading the connections file: shown on the fatal screen as it is.
struct ConnectionsFileError {
  std::string text;
};

[[noreturn]] void throw_exception_from_error(const ConnectionsFileError& e,
                                             const boost::source_location& loc);

using ConnectionsFileResult = boost::system::result<std::vector<Connection>, ConnectionsFileError>;

// Checks the parsed entries of the connections file, in file order.
boost::system::result<void, ConnectionsFileError> validate_file_connections(
    const std::vector<Connection>& connections);

// Reads and checks the file named by ZOOM_CONNECTIONS_FILE; the empty list when the variable is
// unset, not UTF-8 or blank. Stores nothing.
ConnectionsFileResult import_connections_file();

// Writes one `file` record per entry in one write transaction. Live mode only: the caller
// decides.
Result<void> store_file_connections(const AppState& state,
                                    const std::vector<Connection>& connections);

// The record's secrets opened with the server key; the text of the first failure otherwise.
boost::system::result<Connection, VaultError> open_connection_credentials(
    const Vault& vault, const ConnectionRecord& record);

// Registers every stored connection whose secrets open; marks the others `error`.
Result<void> reload_connection_registry(const AppState& state);

// Empties the token cache and the registry, then reloads the registry: for the connections of
// a restored backup, whose tokens and clients must not outlive the replaced ones.
Result<void> restart_connection_registry(const AppState& state);

// Drops a connection from memory: its cached token first, then its registry entry.
void remove_zoom_client(const AppState& state, std::string_view connection_id);

}  // namespace tavro
