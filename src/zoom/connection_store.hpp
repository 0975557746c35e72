#pragma once

#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "records/connection.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Typed access to the stored Zoom connections (kind `connection`, id = the connection's id).
Result<ConnectionRecord> get_connection(Pool& pool, std::string_view id);
Result<ConnectionRecord> get_connection_tx(WriteTx& tx, std::string_view id);
// Ascending id order.
Result<std::vector<ConnectionRecord>> list_connections(Pool& pool);
Result<void> put_connection(WriteTx& tx, const ConnectionRecord& record);

}  // namespace tavro
